// Work starts after the whole body was read; a page that goes away while
// it runs stops it at the next check, and nothing of it is saved.
#include "base/timelimit.h"

#include <algorithm>

namespace tarvelo {

convCtx convCtx::start(std::chrono::seconds limit, std::function<bool()> gone, std::shared_ptr<progressMeter> meter) {
    convCtx c;
    c.deadline_ = std::chrono::steady_clock::now() + limit;
    c.gone_ = std::move(gone);
    c.meter_ = std::move(meter);
    return c;
}

outcome<> convCtx::check() const {
    if (std::chrono::steady_clock::now() >= deadline_) return fail("the conversion took longer than its time limit");
    if (gone_ && gone_()) return fail("the request was cancelled, so nothing was saved");
    return {};
}

namespace {

std::string joined(const std::string& label, const std::string& what) {
    if (label.empty() || what.empty()) return label + what;
    return label + ", " + what;
}

} // namespace

void convCtx::report(double fraction, const std::string& what) const {
    if (!meter_) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    meter_->set(from_ + fraction * (to_ - from_), joined(label_, what));
}

convCtx convCtx::part(double from, double to, const std::string& label) const {
    convCtx c = *this;
    c.from_ = from_ + std::clamp(from, 0.0, 1.0) * (to_ - from_);
    c.to_ = from_ + std::clamp(to, 0.0, 1.0) * (to_ - from_);
    c.label_ = joined(label_, label);
    if (meter_ && !label.empty()) meter_->set(c.from_, c.label_);
    return c;
}

} // namespace tarvelo
