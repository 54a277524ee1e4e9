// Threads that run tasks in the order handed over, and the one pool that
// every request's work off its own thread shares: a thread per core, so
// that side-by-side work of many requests queues rather than oversubscribes
// the processor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo {

class workQueue {
public:
    // Starts the threads at once.
    explicit workQueue(unsigned threads);
    // Runs the tasks already queued, then ends the threads.
    ~workQueue();
    workQueue(const workQueue&) = delete;
    workQueue& operator=(const workQueue&) = delete;

    // Queues task behind the others; it must not throw.
    void run(std::function<void()> task);
    size_t threads() const { return threads_.size(); }

private:
    void serve();

    std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is set up
};

// The shared pool, one thread per core, for as long as the program runs.
workQueue& sharedPool();

// Calls work(i) once for each i below n, in rising order, on the calling
// thread and on as many of the shared pool's threads as come free while
// it runs, and returns when every call has ended. Once a call returns
// false, no further i is started. The caller never waits for a pool thread
// that hasn't started, so it is safe from the pool's own tasks. work must
// not throw.
void onEveryCore(size_t n, const std::function<bool(size_t)>& work);

} // namespace tarvelo
