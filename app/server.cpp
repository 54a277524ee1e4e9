#include "app/server.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "server/mux.h"

outcome<std::string> startServer(httplib::Server& svr) {
    // Conversions run for minutes and folder pickers block; a small pool
    // would leave the page waiting behind them.
    svr.new_task_queue = [] { return new httplib::ThreadPool(48); };
    // Applies to every read; it is the only header time limit there is.
    svr.set_read_timeout(30, 0);
    svr.set_keep_alive_timeout(120);
    svr.set_keep_alive_max_count(100000);
    // A reply goes out as head and body in two writes; with Nagle's
    // algorithm the body would wait for the client's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    int port = svr.bind_to_any_port("127.0.0.1");
    if (port < 0) return fail(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
    newMux(svr);
    std::thread([&svr] { svr.listen_after_bind(); }).detach();
    return "127.0.0.1:" + std::to_string(port);
}
