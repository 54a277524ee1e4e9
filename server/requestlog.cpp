#include "server/requestlog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/text.h"

namespace {

bool logging = false;
// Set by the reply writer on the worker thread that then logs the request:
// the reply's body may already be compressed by then.
thread_local std::string failure;

} // namespace

void noteFailure(const std::string& msg) {
    if (logging) failure = msg;
}

void logRequestsIfAsked(httplib::Server& svr) {
    const char* on = std::getenv("TARVELO_LOG");
    if (!on || !*on) return;
    logging = true;
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path alone: the page's address carries the access token in
        // its query, and the log must never show it.
        std::string line = localStamp() + " " + req.method + " " + req.path + " " + std::to_string(res.status);
        if (!failure.empty()) line += ": " + std::exchange(failure, {});
        line += "\n";
        std::fputs(line.c_str(), stderr);
    });
}
