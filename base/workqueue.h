// Threads that run tasks in the order handed over. For work that lives as
// long as the program: the threads never end, so a queue is never
// destroyed (make it with new and keep it).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class workQueue {
public:
    // Starts the threads at once.
    explicit workQueue(unsigned threads);
    workQueue(const workQueue&) = delete;
    workQueue& operator=(const workQueue&) = delete;

    // Queues task behind the others; it must not throw.
    void run(std::function<void()> task);

private:
    void serve();

    std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};
