// httplib 0.11 tells a handler nothing when the page's connection closes,
// so the context ends by its deadline only. Work
// starts after the whole body was read, so a page that went away costs the
// work and the result is still saved where the user expects it.
#include "base/timelimit.h"

convCtx convCtx::start(std::chrono::seconds limit) {
    convCtx c;
    c.deadline_ = std::chrono::steady_clock::now() + limit;
    return c;
}

outcome<> convCtx::check() const {
    if (std::chrono::steady_clock::now() >= deadline_) return fail("the conversion took longer than its time limit");
    return {};
}
