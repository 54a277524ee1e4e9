// Work starts after the whole body was read; a page that goes away while
// it runs stops it at the next check, and nothing of it is saved.
#include "base/timelimit.h"

namespace tarvelo {

convCtx convCtx::start(std::chrono::seconds limit, std::function<bool()> gone) {
    convCtx c;
    c.deadline_ = std::chrono::steady_clock::now() + limit;
    c.gone_ = std::move(gone);
    return c;
}

outcome<> convCtx::check() const {
    if (std::chrono::steady_clock::now() >= deadline_) return fail("the conversion took longer than its time limit");
    if (gone_ && gone_()) return fail("the request was cancelled, so nothing was saved");
    return {};
}

} // namespace tarvelo
