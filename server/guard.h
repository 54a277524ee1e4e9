// Which requests the server answers at all, and the headers on every reply.
#pragma once

#include <string>
#include <utility>

#include "server/request.h"
#include "server/response.h"

namespace tarvelo {

// Every reply, errors included, is marked not to be sniffed, cached or
// framed.
inline constexpr std::pair<const char*, const char*> replyHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    // The page's own address carries the token when it first loads.
    {"Referrer-Policy", "no-referrer"},
};

// The request names this server's loopback address and port as its one
// Host; a page that rebound its own name to 127.0.0.1 sends its own.
bool ourHost(const request& r);

// 403 with a plain "forbidden".
void refuse(response& w);

// Puts replyHeaders on w.
void secure(response& w);

} // namespace tarvelo
