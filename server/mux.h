// Routing: a handler on exactly one path, and the token guard in front of
// the API handlers.
#pragma once

#include <httplib.h>

#include <string>

#include "server/reply.h"
#include "server/request.h"

// An API handler: reads the request and answers with a value, which the
// token guard writes as the reply.
using tool = std::function<outcome<reply>(const request&)>;

// Registers h on exactly this path, for every method.
void route(httplib::Server& svr, const std::string& path, const handler& h);

// Registers h on every path that no route registered before it takes.
// These are answered from the head alone: a body is never read, and the
// connection ends after the reply when one was announced.
void routeRest(httplib::Server& svr, const handler& h);

// The token guard: refuses calls without the access token in "X-Token",
// writes the tool's answer as the reply and turns an unexpected fault into
// an error reply.
handler auth(tool t);

// Runs fn once, on the first request that carries the access token: by
// then the page has loaded. For what must last only until it has.
void whenPageOpens(std::function<void()> fn);
