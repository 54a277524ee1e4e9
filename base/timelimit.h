// The time a request's work may take, and whether its client still waits.
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"

// The request time limit: 15 minutes from start(), polled by long work.
// gone, when given, tells whether the client that waits for the result has
// left; it may be asked from any thread.
class convCtx {
public:
    static constexpr std::chrono::seconds requestLimit{900};
    static convCtx start(std::chrono::seconds limit = requestLimit, std::function<bool()> gone = {});
    // A failure once the limit has passed or the client has left.
    outcome<> check() const;
    bool done() const { return !check(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> gone_;
};
