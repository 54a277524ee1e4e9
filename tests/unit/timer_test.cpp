/*
 * Arms several timers and checks the order in which their callbacks ran, recorded in a list that a
 * mutex guards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/timer.h"

using namespace tarvelo;

// Timers armed out of order fire in the order of their due times, each once.
TEST(Timer, FiresInDueOrder) {
    using namespace std::chrono_literals;
    std::mutex mu;
    std::condition_variable done;
    std::vector<int> fired;
    for (int ms : {300, 100, 200, 0}) {
        runAfter(std::chrono::milliseconds(ms), [&, ms] {
            std::lock_guard lock(mu);
            fired.push_back(ms);
            done.notify_all();
        });
    }
    std::unique_lock lock(mu);
    ASSERT_TRUE(done.wait_for(lock, 30s, [&] { return fired.size() == 4; }));
    // The lock has to be free during the pause, so that a timer firing twice could still add a
    // fifth entry and fail the comparison.
    lock.unlock();
    std::this_thread::sleep_for(100ms);
    lock.lock();
    EXPECT_EQ(fired, (std::vector<int>{0, 100, 200, 300}));
}
