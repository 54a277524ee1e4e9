// The time a request's work may take, and whether anyone still waits for it.
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"

namespace tarvelo {

// How long one request's work may run.
inline constexpr std::chrono::seconds requestLimit{900};

// The request time limit, counted from start(), and the cancellation of
// the request it works for; polled by long work from any of its threads.
class convCtx {
public:
    // gone: true once the client has left (a page that cancelled closes its
    // connection); it is called from the work's threads.
    static convCtx start(std::chrono::seconds limit = requestLimit, std::function<bool()> gone = {});
    // A failure once the limit has passed or the client has gone.
    outcome<> check() const;
    bool done() const { return !check(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> gone_;
};

} // namespace tarvelo
