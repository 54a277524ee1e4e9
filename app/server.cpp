#include "app/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/limits.h"
#include "server/httpserver.h"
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
    using std::chrono::seconds;
    // Conversions run for minutes and folder pickers block; a small pool
    // would leave the page waiting behind them. Idle and slow clients wait
    // in the gate, not in the pool, so they can't fill it.
    gateLimits limits{.idle = seconds(30), .head = seconds(5), .headBytes = requestHeadLimit, .connections = waitingConnections()};
    // Never destroyed: request threads may still be running when main returns.
    auto& routes = *new mux;
    newMux(routes);
    auto& svr = *new gatedServer(48, limits, routes);
    // Each read and write of a body has this long to make progress.
    svr.set_read_timeout(30, 0);
    svr.set_write_timeout(30, 0);
    svr.set_keep_alive_timeout(std::chrono::duration_cast<seconds>(limits.idle).count());
    // A reply goes out as head and body in two writes; with Nagle's
    // algorithm the body would wait for the client's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    int port = svr.bindLoopback();
    if (port < 0) return fail(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
    std::thread([&svr] { svr.listen_after_bind(); }).detach();
    return "127.0.0.1:" + std::to_string(port);
}
