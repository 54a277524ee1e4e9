#include "server/httpserver.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

namespace {

// Set while a worker answers a request: where closeAfterReply records
// that the connection must end.
thread_local bool* closing = nullptr;
// Set while a worker answers a request: the socket clientGone looks at,
// and the stream its body is read from.
thread_local int answering = -1;
thread_local httplib::Stream* answeringStream = nullptr;

std::chrono::milliseconds millis(time_t sec, time_t usec) {
    return std::chrono::seconds(sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
}

// Methods whose handlers read the body themselves, after the token check.
// httplib reads any other method's body whole before it routes.
bool bodyMethod(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Ranges are never served, so every reply is the whole resource. A request
// that declares neither a length nor chunks has an empty body, as HTTP
// says, instead of one that runs to the end of the connection. A body that
// no handler would read is not read at all: the request is answered as if
// it had none and the connection ends, so that a client without the token
// can't hold a worker by sending one slowly.
void prepare(httplib::Request& req) {
    req.ranges.clear();
    req.headers.erase("Range");
    if (announcesBody(req) && !bodyMethod(req.method)) {
        req.headers.erase("Transfer-Encoding");
        req.headers.erase("Content-Length");
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
        if (closing) *closing = true;
    }
    if (!req.has_header("Content-Length") && ::strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0)
        req.set_header("Content-Length", "0");
}

bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

bool announcesBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

void closeAfterReply(httplib::Response& w) {
    if (closing) *closing = true;
    w.set_header("Connection", "close");
}

gatedServer::gatedServer(size_t workers, gateLimits limits)
    : pool_(workers), gate_(limits, [this](std::unique_ptr<connection> c) {
          pool_.enqueue([this, c = c.release()] { serve(std::unique_ptr<connection>(c)); });
      }) {
    // The accepting thread's queue only passes each new connection on.
    new_task_queue = [] { return new httplib::ThreadPool(1); };
}

gatedServer::~gatedServer() { pool_.shutdown(); }

int gatedServer::bindLoopback() {
    int port = bind_to_any_port("127.0.0.1");
    if (port >= 0) ::listen(svr_sock_, SOMAXCONN);
    return port;
}

bool gatedServer::answer(httplib::Stream& s) {
    bool closed = false;
    closing = &closed;
    bool ok = process_request(s, false, closed, prepare);
    closing = nullptr;
    return ok && !closed;
}

bool gatedServer::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    gate_.adopt(std::make_unique<connection>(sock));
    return true;
}

bool clientGone() { return answering >= 0 && hungUp(answering); }

// The socket stays open until the worker is done with the request, so the
// number can't meanwhile name another connection.
std::function<bool()> clientProbe() {
    if (answering < 0) return [] { return false; };
    return [fd = answering] { return hungUp(fd); };
}

httplib::Stream* requestStream() { return answeringStream; }

void gatedServer::serve(std::unique_ptr<connection> c) {
    answering = c->fd;
    connStream s(*c, millis(read_timeout_sec_, read_timeout_usec_), millis(write_timeout_sec_, write_timeout_usec_));
    answeringStream = &s;
    // Requests that arrived together are answered in turn without waiting
    // on the socket; a connection with none left goes back to the gate.
    bool more;
    do more = answer(s) && is_running();
    while (more && c->hasHead());
    answering = -1;
    answeringStream = nullptr;
    if (!more) return;
    c->release();
    gate_.adopt(std::move(c));
}
