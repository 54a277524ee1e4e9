/*
 * Gives a conversion its deadline and the check that long work polls.
 */
#include "server/intake.h"

convCtx convCtx::start(std::chrono::seconds limit) {
    convCtx c;
    c.deadline_ = std::chrono::steady_clock::now() + limit;
    return c;
}

outcome<> convCtx::check() const {
    // Cancellation is reported even when the deadline has passed too.
    if (cancelled_) return fail("the conversion was cancelled");
    if (std::chrono::steady_clock::now() >= deadline_) return fail("the conversion took longer than its time limit");
    return {};
}
