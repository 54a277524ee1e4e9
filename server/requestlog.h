// The diagnostic log that TARVELO_LOG turns on: one line per request on
// standard error, and the message of every failure, so that a tool that
// fails (a print engine that won't start, say) can be seen from outside.
#pragma once

#include "server/request.h"
#include "server/response.h"

namespace tarvelo {

// Writes the line of r answered with w when TARVELO_LOG is set to a
// non-empty value; otherwise does nothing.
void logRequest(const request& r, const response& w);

} // namespace tarvelo
