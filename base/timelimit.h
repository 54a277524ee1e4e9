// The time a request's work may take, and whether anyone still waits for it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/progress.h"

namespace tarvelo {

// How long one request's work may run.
inline constexpr std::chrono::seconds requestLimit{900};

// The request time limit, counted from start(), the cancellation of the
// request it works for, and where its progress goes; polled by long work
// from any of its threads.
class convCtx {
public:
    // gone: true once the client has left (a page that cancelled closes its
    // connection); it is called from the work's threads. meter: where
    // report() writes, none when nobody watches.
    static convCtx start(std::chrono::seconds limit = requestLimit, std::function<bool()> gone = {},
                         std::shared_ptr<progressMeter> meter = {});
    // A failure once the limit has passed or the client has gone.
    outcome<> check() const;
    bool done() const { return !check(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // This work has come fraction (0..1) of its way and is doing what
    // ("page 41 of 300"; "" keeps the line as it is).
    void report(double fraction, const std::string& what = "") const;
    // The same work, for the step that takes it from fraction from to to;
    // its reports read "label, what".
    convCtx part(double from, double to, const std::string& label = "") const;

private:
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> gone_;
    std::shared_ptr<progressMeter> meter_;
    double from_ = 0, to_ = 1;
    std::string label_;
};

} // namespace tarvelo
