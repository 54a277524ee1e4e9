// The route table: the page's static files for every path, and the API
// routes, each behind the token guard, matched by exact path only; all of
// them behind the Host check.
#pragma once

#include <httplib.h>

// Registers every route on the server. Called once at start.
void newMux(httplib::Server& svr);
