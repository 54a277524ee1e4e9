// The loopback HTTP server: its settings and the background task serving it.
#pragma once

#include <string>

#include "base/error.h"

namespace tarvelo {

// Listens on 127.0.0.1 with a port the system picks, builds the routes and
// serves in a background thread. Returns "127.0.0.1:PORT".
outcome<std::string> startServer();

// The program's orderly end: the server stops taking requests, those under
// way finish or are cancelled within a bounded wait, and every work and
// staging folder this process holds is removed (a save cut short taken
// back by its journal). Safe before startServer and more than once.
void shutDown();

} // namespace tarvelo
