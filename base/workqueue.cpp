/*
 * Worker threads take tasks from one locked queue, and onEveryCore spreads an indexed loop over
 * them. Its caller runs the same loop as the helpers it queues, so the work gets done even if none
 * of them starts. It then shuts out late helpers and waits for those already counted in.
 */
#include "base/workqueue.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace tarvelo {

workQueue::workQueue(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { serve(); });
}

workQueue::~workQueue() {
    {
        std::lock_guard lock(mu_);
        // Set under the lock, so a thread between testing the condition and going to sleep can't
        // miss the wake-up.
        ending_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void workQueue::run(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void workQueue::serve() {
    for (;;) {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return !tasks_.empty() || ending_; });
        // Empty here means ending_ is set, so the queue drains before the threads leave.
        if (tasks_.empty()) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
    }
}

workQueue& sharedPool() {
    // Never destroyed: a task may still run on it while the program exits.
    static workQueue* pool = new workQueue(std::max(1u, std::thread::hardware_concurrency()));
    return *pool;
}

namespace {

// One onEveryCore call, shared with the pool's tasks that may start after
// it has returned: they then find it finished and leave at once.
struct sideBySide {
    // Borrowed from the caller, so it must not be followed once onEveryCore has returned.
    const std::function<bool(size_t)>* work;
    size_t n;
    std::atomic<size_t> next = 0;
    std::atomic<bool> stopped = false;
    std::mutex mu;
    std::condition_variable idle;
    size_t helping = 0;
    bool finished = false;

    void loop() {
        for (size_t i; !stopped && (i = next++) < n;)
            if (!(*work)(i)) stopped = true;
    }
};

} // namespace

void onEveryCore(size_t n, const std::function<bool(size_t)>& work) {
    auto side = std::make_shared<sideBySide>();
    side->work = &work;
    side->n = n;
    workQueue& pool = sharedPool();
    // Starts at 1 because the caller is one of the workers: n = 3 with 8 threads queues 2 helpers.
    for (size_t k = 1; k < std::min(n, pool.threads()); ++k)
        pool.run([side] {
            {
                std::lock_guard lock(side->mu);
                if (side->finished) return;
                ++side->helping;
            }
            side->loop();
            std::lock_guard lock(side->mu);
            if (--side->helping == 0) side->idle.notify_all();
        });
    side->loop();
    std::unique_lock lock(side->mu);
    // Set under the lock the helpers check it with, so each is either counted in helping or leaves
    // without touching work.
    side->finished = true;
    side->idle.wait(lock, [&] { return side->helping == 0; });
}

} // namespace tarvelo
