// The time a request's work may take.
#pragma once

#include <chrono>

#include "base/error.h"

// The request time limit: 15 minutes from start(), polled by long work.
class convCtx {
public:
    static convCtx start(std::chrono::seconds limit = std::chrono::seconds(900));
    // A failure once the limit has passed.
    outcome<> check() const;
    bool done() const { return !check(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
};
