// One-shot timers, all served by a single thread that lives as long as the
// process, so that many pending timers cost no thread each.
#pragma once

#include <chrono>
#include <functional>

namespace tarvelo {

// Runs fn once, delay from now, on the timer thread. Timers due while fn
// runs fire after it returns.
void runAfter(std::chrono::steady_clock::duration delay, std::function<void()> fn);

} // namespace tarvelo
