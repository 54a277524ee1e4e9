/*
 * Threads draw indices from one shared counter until it runs out or a failure lowers the shared
 * bound.
 */
#include "server/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void eachInParallel(size_t n, const std::function<bool(size_t)>& work) {
    std::atomic<size_t> next{0}, stopAfter{n};
    auto run = [&] {
        for (size_t i; (i = next++) < n && i <= stopAfter;) {
            if (work(i)) continue;
            // The bound only falls: if 5 fails after 3 did, s is 3 and nothing changes.
            size_t s = stopAfter;
            while (i < s && !stopAfter.compare_exchange_weak(s, i)) {
            }
        }
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Joined on destruction, before the counters they use go.
    std::vector<std::jthread> helpers;
    for (size_t k = 1; k < std::min(n, cores); ++k) helpers.emplace_back(run);
    run();
}
