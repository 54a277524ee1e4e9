// What a handler gets: the HTTP request and, for methods that carry one,
// a reader that streams the body instead of holding it in memory.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

struct request {
    const httplib::Request& http;
    const httplib::ContentReader* reader;  // null when the method has no body
    mutable bool consumed = false;         // the body has been read

    std::string header(const std::string& name) const { return http.get_header_value(name); }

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

using handler = std::function<void(const request&, httplib::Response&)>;
