// The HTTP server: cpp-httplib's request handling, with connections held
// by the gate while they have no whole request and answered by a fixed
// pool of workers once they do. Every request goes to one mux.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/connection.h"
#include "server/gate.h"
#include "server/mux.h"

class gatedServer : public httplib::Server {
public:
    gatedServer(size_t workers, gateLimits limits, const mux& m);
    ~gatedServer() override;

    // Binds 127.0.0.1 on a port the system picks, with a backlog deep
    // enough for a burst of connections. The port, or -1.
    int bindLoopback();

    // Reads one request from s and answers it. False when the connection
    // is to be closed.
    bool answer(httplib::Stream& s);

    // What a handler reaches of the connection its request came on.
    struct answering {
        httplib::Stream& stream;
        bool& closing;  // the connection ends after this reply
    };

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(std::unique_ptr<connection> c);
    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body);

    const mux& mux_;
    // The connections being answered, by their client's address.
    std::mutex answeringMu_;
    std::unordered_map<std::string, answering*> answering_;
    httplib::ThreadPool pool_;
    gate gate_;
};
