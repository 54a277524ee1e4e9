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
void routeRest(httplib::Server& svr, const handler& h);

// The token guard: refuses calls without the access token in "X-Token",
// writes the tool's answer as the reply and turns an unexpected fault into
// an error reply.
handler auth(tool t);
