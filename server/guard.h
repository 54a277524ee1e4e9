// Which requests the server answers at all, and the headers on every reply.
#pragma once

#include <httplib.h>

// 403 with a plain "forbidden".
void refuse(httplib::Response& w);

// A request whose Host is not this server's loopback address and port (a
// page that rebound its own name to 127.0.0.1 sends its own) is refused
// before routing, and its connection closed. Every reply, errors included,
// is marked not to be sniffed, cached or framed.
void guard(httplib::Server& svr);
