// The HTTP edge: a doorman holds new connections until their first head is
// whole, GNU libmicrohttpd then parses requests and holds the connections
// on one thread, and a fixed pool of workers answers them through one mux.
#pragma once

#include <chrono>
#include <memory>

#include "base/error.h"
#include "server/mux.h"

namespace tarvelo {

struct edgeLimits {
    size_t workers;             // requests answered at once
    size_t connections;         // held at once; more are refused
    std::chrono::seconds idle;  // a connection without a byte for this long ends
    std::chrono::seconds head;  // a first head unfinished this long after its first byte ends
    size_t headBytes;           // the longest request head
};

// Serves routes on 127.0.0.1 at a port the system picks until stopped.
class httpEdge {
public:
    static outcome<std::unique_ptr<httpEdge>> serve(const mux& routes, edgeLimits limits);
    ~httpEdge();
    httpEdge(const httpEdge&) = delete;
    httpEdge& operator=(const httpEdge&) = delete;

    int port() const;
    // Takes no more connections or requests, lets the requests under way
    // end within grace, then cancels the rest, which roll their saves back,
    // and waits up to unwind for them. False when some still run; they
    // then must not be waited for.
    bool stop(std::chrono::milliseconds grace, std::chrono::milliseconds unwind);

    struct state;

private:
    explicit httpEdge(state* s) : s_(s) {}
    state* s_;  // never freed: a request that outlives stop may still use it
};

} // namespace tarvelo
