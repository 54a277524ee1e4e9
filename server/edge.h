// The HTTP edge: a doorman holds new connections until their first head is
// whole, GNU libmicrohttpd then parses requests and holds the connections
// on one thread, and a fixed pool of workers answers them through one mux.
#pragma once

#include <chrono>

#include "base/error.h"
#include "server/mux.h"

struct edgeLimits {
    size_t workers;             // requests answered at once
    size_t connections;         // held at once; more are refused
    std::chrono::seconds idle;  // a connection without a byte for this long ends
    std::chrono::seconds head;  // a first head unfinished this long after its first byte ends
    size_t headBytes;           // the longest request head
};

// Serves routes on 127.0.0.1 at a port the system picks, from now until the
// program ends. The port.
outcome<int> serveLoopback(const mux& routes, edgeLimits limits);
