// The HTTP server: cpp-httplib's request handling, with connections held
// by the gate while they have no whole request and answered by a fixed
// pool of workers once they do.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>

#include "server/connection.h"
#include "server/gate.h"

class gatedServer : public httplib::Server {
public:
    gatedServer(size_t workers, gateLimits limits);
    ~gatedServer() override;

    // Binds 127.0.0.1 on a port the system picks, with a backlog deep
    // enough for a burst of connections. The port, or -1.
    int bindLoopback();

    // Reads one request from s and answers it. False when the connection
    // is to be closed.
    bool answer(httplib::Stream& s);

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(std::unique_ptr<connection> c);

    httplib::ThreadPool pool_;
    gate gate_;
};

// The request says a body follows its head.
bool announcesBody(const httplib::Request& req);

// For a handler: the connection closes once this reply is out, and the
// rest of the request's body is never read.
void closeAfterReply(httplib::Response& w);

// For a handler: the client of the request this worker answers has closed
// its connection (a page that cancelled), so nobody waits for the reply.
// False outside a request.
bool clientGone();

// For a handler: the same question about this request's client, in a form
// any thread may ask while the request is being answered.
std::function<bool()> clientProbe();

// For a handler: the connection of the request this worker answers, read
// from where its head ended, so that a body can be taken in blocks of any
// size. Null outside a request of a gatedServer.
httplib::Stream* requestStream();
