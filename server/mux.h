// The route table: the page's static files for every path, and the API
// routes, each behind the token guard, matched by exact path only; all of
// them behind the Host check.
#pragma once

#include <httplib.h>

#include <string>

#include "server/request.h"

// Registers every route on the server. Called once at start.
void newMux(httplib::Server& svr);

// Registers h on exactly this path, for every method.
void route(httplib::Server& svr, const std::string& path, const handler& h);

// The token guard: refuses calls without the access token in "X-Token" and
// turns a handler's unexpected fault into an error reply.
handler auth(handler h);
