/*
 * Runs callbacks one after another on a single background thread, started by the first runAfter.
 * Entries wait in a map ordered by due time, guarded by mu; the thread sleeps until the earliest
 * is due, and a new entry wakes it to look again. A slow callback delays those after it.
 */
#include "base/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tarvelo {

namespace {

struct timers {
    std::mutex mu;
    std::condition_variable changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due;
    bool ending = false;
    std::thread thread{[this] { loop(); }};  // last: started once the rest is set up

    // Timers not yet due at the program's end never run.
    ~timers() {
        {
            std::lock_guard lock(mu);
            ending = true;
        }
        changed.notify_all();
        // A callback already running is waited for here.
        thread.join();
    }

    void loop() {
        std::unique_lock lock(mu);
        while (!ending) {
            if (due.empty()) {
                changed.wait(lock);
                continue;
            }
            auto first = due.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                changed.wait_until(lock, first->first);
                continue;
            }
            auto fn = std::move(first->second);
            due.erase(first);
            // Unlocked during the call, so that fn can itself call runAfter, which locks mu.
            lock.unlock();
            fn();
            lock.lock();
        }
    }
};

timers& instance() {
    static timers t;
    return t;
}

} // namespace

void runAfter(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
    timers& t = instance();
    {
        std::lock_guard lock(t.mu);
        t.due.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
    }
    t.changed.notify_one();
}

} // namespace tarvelo
