// Routing: a handler on exactly one path, and the token guard in front of
// the API handlers.
#pragma once

#include <httplib.h>

#include <string>

#include "server/request.h"

// Registers h on exactly this path, for every method.
void route(httplib::Server& svr, const std::string& path, const handler& h);

// Registers h on every path that no route registered before it takes.
void routeRest(httplib::Server& svr, const handler& h);

// The token guard: refuses calls without the access token in "X-Token" and
// turns a handler's unexpected fault into an error reply.
handler auth(handler h);
