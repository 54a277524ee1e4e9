/*
 * Threads draw indices from one atomic counter, so none is worked on twice.
 */
#include "pdftools/sidebyside.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void onEveryCore(size_t n, const std::function<bool(size_t)>& work) {
    std::atomic<size_t> next = 0;
    std::atomic<bool> stopped = false;
    auto loop = [&] {
        for (size_t i; !stopped && (i = next++) < n;)
            if (!work(i)) stopped = true;
    };
    // Declared after the counter, flag and loop, so its threads are joined before those are
    // destroyed.
    std::vector<std::jthread> helpers;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (size_t k = 1; k < std::min(n, cores); ++k) helpers.emplace_back(loop);
    loop();
}
