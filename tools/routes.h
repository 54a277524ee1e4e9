// The route table: the page's static files for every path, and the API
// routes, each behind the token guard, matched by exact path only; all of
// them behind the Host check.
#pragma once

#include "server/mux.h"

namespace tarvelo {

// Registers every route. Called once at start.
void newMux(mux& m);

} // namespace tarvelo
