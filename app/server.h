// The loopback HTTP server: its settings and the background task serving it.
#pragma once

#include <string>

#include "base/error.h"

// Listens on 127.0.0.1 with a port the system picks, builds the routes and
// serves in a background thread. Returns "127.0.0.1:PORT".
outcome<std::string> startServer();
