#include "app/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/limits.h"
#include "base/workdir.h"
#include "pdftools/office.h"
#include "server/edge.h"
#include "tools/routes.h"

namespace tarvelo {

namespace {

// Connections waiting for a request cost a descriptor each; half of the
// open-file limit stays for the files the work itself opens.
size_t waitingConnections() {
    struct rlimit lim {};
    size_t files = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
    return std::clamp<size_t>(files / 2, 64, 4096);
}

// Set once by startServer; a termination signal may come at any time.
std::atomic<httpEdge*> serving = nullptr;

// How long requests under way may take to end after the window closes or
// a termination signal comes, and then how long cancelled ones may take to
// roll back.
constexpr std::chrono::seconds stopGrace{20};
constexpr std::chrono::seconds stopUnwind{10};

} // namespace

outcome<std::string> startServer() {
    // Never destroyed: a request that outlives the stop may still use it.
    auto& routes = *new mux;
    newMux(routes);
    // Conversions run for minutes and folder pickers block; a small pool
    // would leave the page waiting behind them. Idle and slow clients wait
    // in the library's polling thread, not in the pool, so they can't fill it.
    auto edge = httpEdge::serve(routes, {.workers = 48,
                                       .connections = waitingConnections(),
                                       .idle = std::chrono::seconds(30),
                                       .head = std::chrono::seconds(5),
                                       .headBytes = requestHeadLimit});
    if (!edge) return fail(edge.error());
    int port = (*edge)->port();
    serving = edge->release();
    return "127.0.0.1:" + std::to_string(port);
}

void shutDown() {
    static std::mutex once;
    std::lock_guard lock(once);
    if (httpEdge* edge = serving) edge->stop(stopGrace, stopUnwind);
    stopOffice();
    removeHeldFolders();
}

} // namespace tarvelo
