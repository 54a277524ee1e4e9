/*
 * Keeps one fraction and one line of text under a mutex; readers get a copy of both from one
 * moment.
 */
#include "base/progress.h"

#include <algorithm>

namespace tarvelo {

void progressMeter::set(double fraction, std::string what) {
    std::lock_guard lock(mu_);
    now_.fraction = std::clamp(std::max(now_.fraction, fraction), 0.0, 1.0);
    if (!what.empty()) now_.what = std::move(what);
}

progressReading progressMeter::read() const {
    std::lock_guard lock(mu_);
    return now_;
}

} // namespace tarvelo
