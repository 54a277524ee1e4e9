// The diagnostic log that TARVELO_LOG turns on: one line per request on
// standard error, and the message of every failure, so that a tool that
// fails (a print engine that won't start, say) can be seen from outside.
#pragma once

#include <httplib.h>

#include <string>

// Logs every request svr answers when TARVELO_LOG is set to a non-empty
// value; otherwise does nothing.
void logRequestsIfAsked(httplib::Server& svr);

// Keeps msg for the line of the request this thread is answering.
void noteFailure(const std::string& msg);
