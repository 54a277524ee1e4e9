// What a handler gets: one request's method, path, query, headers, its
// body as a stream, its cancellation and the start of its time limit.
// The HTTP edge fills it in; nothing above it sees the edge's own types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/progress.h"
#include "base/timelimit.h"

namespace tarvelo {

using fieldList = std::vector<std::pair<std::string, std::string>>;

// Hands each block of a body to take, in order, until the body ends. False
// when the connection ended or failed first.
using bodyReader = std::function<bool(const std::function<void(const char*, size_t)>& take)>;

struct request {
    std::string method;          // as sent: "GET", "POST", ...
    std::string path;            // decoded, without the query
    fieldList query;             // decoded, in order
    fieldList headers;           // names as sent, in order
    int port = 0;                // the port the request came in on
    bodyReader reader;           // empty when the request has no body
    std::function<bool()> gone;  // true once the client has left
    mutable bool consumed = false;  // the body has been read, or is never to be
    // Where the work's progress goes, when the page asked to follow it
    // (set by the token guard from "X-Progress").
    mutable std::shared_ptr<progressMeter> meter;

    // The first value of the header, names compared without case; "".
    std::string header(std::string_view name) const;
    size_t headerCount(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return headerCount(name) > 0; }
    // The first value of the query parameter, or "".
    std::string param(std::string_view name) const;
    // The request declares a body: a length other than 0, or chunks.
    bool announcesBody() const;

    // The client closed its connection: a page that cancelled.
    bool cancelled() const { return gone && gone(); }
    // The time limit of the request's work, from now, ended early when the
    // client goes, reporting its progress to meter.
    convCtx work() const { return convCtx::start(requestLimit, gone, meter); }

    // Streams the raw body to sink in chunks. Past limit bytes the rest is
    // read and dropped, so the connection stays in step, and the result is
    // the size-limit error. A sink that returns false stops with its own
    // error, which it reports through the returned value's message.
    outcome<int64_t> stream(int64_t limit, const std::function<outcome<>(const char*, size_t)>& sink) const;

    // The whole body, at most limit bytes, in memory: for small JSON bodies.
    outcome<std::string> body(int64_t limit) const;

    // Reads and drops a body that nobody read, so that the next request on
    // this connection starts where it should.
    void drain() const;
};

} // namespace tarvelo
