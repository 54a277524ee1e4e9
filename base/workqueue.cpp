#include "base/workqueue.h"

#include <thread>

workQueue::workQueue(unsigned threads) {
    for (unsigned k = 0; k < threads; ++k) std::thread([this] { serve(); }).detach();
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
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
    }
}
