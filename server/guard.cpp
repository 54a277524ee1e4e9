/*
 * Checks a request's Host header, and writes the refusal and the shared reply headers.
 */
#include "server/guard.h"

namespace tarvelo {

bool ourHost(const request& r) {
    if (r.headerCount("Host") != 1) return false;
    std::string host = r.header("Host");
    std::string port = ":" + std::to_string(r.port);
    // The match is exact: with port 8080, a bare localhost fails.
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

void refuse(response& w) { w.send(403, "forbidden\n", "text/plain; charset=utf-8"); }

void secure(response& w) {
    for (const auto& [name, value] : replyHeaders) w.set(name, value);
}

} // namespace tarvelo
