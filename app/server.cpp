#include "app/server.h"

#include <sys/resource.h>

#include <algorithm>

#include "base/limits.h"
#include "server/edge.h"
#include "tools/routes.h"

namespace {

// Connections waiting for a request cost a descriptor each; half of the
// open-file limit stays for the files the work itself opens.
size_t waitingConnections() {
    struct rlimit lim {};
    size_t files = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
    return std::clamp<size_t>(files / 2, 64, 4096);
}

} // namespace

outcome<std::string> startServer() {
    // Never destroyed: request threads may still be running when main returns.
    auto& routes = *new mux;
    newMux(routes);
    // Conversions run for minutes and folder pickers block; a small pool
    // would leave the page waiting behind them. Idle and slow clients wait
    // in the library's polling thread, not in the pool, so they can't fill it.
    auto port = serveLoopback(routes, {.workers = 48,
                                       .connections = waitingConnections(),
                                       .idle = std::chrono::seconds(30),
                                       .head = std::chrono::seconds(5),
                                       .headBytes = requestHeadLimit});
    if (!port) return fail(port.error());
    return "127.0.0.1:" + std::to_string(*port);
}
