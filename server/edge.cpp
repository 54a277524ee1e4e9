// Each request runs through libmicrohttpd's access handler, on its polling
// thread, several times: the first call has the whole head, later ones
// bring the body in pieces and the last one marks its end. The first call
// hands the request to a worker and suspends the connection. A worker that
// answers without the body resumes it at once; a reply that leaves a body
// unread is queued before any of it is read, and the library closes the
// connection without reading it. A worker that reads the body resumes the
// connection to let the body flow through a bodyPipe; the connection is
// suspended whenever the pipe is full and resumed when the worker has
// drained it. Once the worker has its reply, a last resume lets the
// handler queue it.
#include "server/edge.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "base/workqueue.h"
#include "server/bodypipe.h"
#include "server/doorman.h"

namespace tarvelo {

namespace {

struct exchange;
using exchangePtr = std::shared_ptr<exchange>;

} // namespace

struct httpEdge::state {
    state(const mux& r, unsigned threads) : routes(r), workers(threads) {}

    const mux& routes;
    workQueue workers;
    int port = 0;  // set before the first request
    doorman* door = nullptr;
    std::atomic<bool> cancelled = false;  // every request's client counts as gone

    std::mutex mu;
    std::condition_variable ended;
    bool stopping = false;       // requests that come now are turned away
    std::set<exchangePtr> live;  // from a request's head until its reply is out or its connection ends
};

namespace {

using server = httpEdge::state;

// One request between the polling thread and its worker.
struct exchange {
    const server* owner = nullptr;
    MHD_Connection* conn = nullptr;
    int fd = -1;
    std::mutex mu;            // guards the flags and the calls that suspend and resume
    bool suspended = false;   // by us, and not yet resumed
    bool headPassed = false;  // the call after the first has come
    bool replied = false;     // res is final
    bool closed = false;      // the library has ended the connection
    bodyPipe pipe;
    request req;
    response res;

    void suspend() {
        MHD_suspend_connection(conn);
        suspended = true;
    }
    // A connection that ended is never resumed: the library has freed it.
    void resume() {
        if (!suspended || closed) return;
        suspended = false;
        MHD_resume_connection(conn);
    }
};

bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// With their lengths: a query value may hold a NUL byte, which a name the
// page sends is cleaned of later, not cut at.
MHD_Result collect(void* list, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize) {
    static_cast<fieldList*>(list)->emplace_back(std::string(key, keySize), value ? std::string(value, valueSize) : "");
    return MHD_YES;
}

void fill(const server& s, const exchangePtr& ex, const char* url, const char* method) {
    request& r = ex->req;
    r.method = method;
    r.path = url;
    r.port = s.port;
    MHD_get_connection_values_n(ex->conn, MHD_HEADER_KIND, collect, &r.headers);
    MHD_get_connection_values_n(ex->conn, MHD_GET_ARGUMENT_KIND, collect, &r.query);
    if (r.announcesBody()) {
        exchange* e = ex.get();  // the reader lives inside the exchange
        r.reader = [e](const std::function<void(const char*, size_t)>& take) {
            {
                std::lock_guard lock(e->mu);
                e->resume();
            }
            return e->pipe.read(take, [e] {
                std::lock_guard lock(e->mu);
                e->resume();
            });
        };
    }
    exchange* e = ex.get();
    r.gone = [e] {
        if (e->owner->cancelled) return true;
        // Under the lock the library can't close the socket meanwhile.
        std::lock_guard lock(e->mu);
        return e->closed || hungUp(e->fd);
    };
}

void work(const server& s, const exchangePtr& ex) {
    s.routes.serve(ex->req, ex->res);
    std::lock_guard lock(ex->mu);
    ex->replied = true;
    ex->resume();
}

MHD_Result queue(MHD_Connection* c, const response& w) {
    std::string_view body = w.body();
    auto* data = const_cast<char*>(body.data());
    MHD_Response* r = MHD_create_response_from_buffer(
        body.size(), data, w.stored.data() ? MHD_RESPMEM_PERSISTENT : MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    for (const auto& [name, value] : w.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
    if (w.close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(w.status), r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                     const char* data, size_t* size, void** state) {
    auto& s = *static_cast<server*>(cls);
    if (!*state) {
        auto ex = std::make_shared<exchange>();
        {
            // A request on a connection taken before the stop: the
            // connection ends unanswered.
            std::lock_guard lock(s.mu);
            if (s.stopping) return MHD_NO;
            s.live.insert(ex);
        }
        ex->owner = &s;
        ex->conn = c;
        ex->fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        fill(s, ex, url, method);
        *state = new exchangePtr(ex);
        std::lock_guard lock(ex->mu);
        ex->suspend();
        s.workers.run([&s, ex] { work(s, ex); });
        return MHD_YES;
    }
    exchange& ex = **static_cast<exchangePtr*>(*state);
    std::lock_guard lock(ex.mu);
    if (!ex.headPassed) {
        // Resumed from the first call, by a reply or to let the body come.
        // A reply that leaves a body unread goes out now, before the body,
        // and the library then closes the connection; any other waits for
        // the request's last call, so that the connection can go on to the
        // next request.
        ex.headPassed = true;
        return ex.replied && ex.res.close ? queue(c, ex.res) : MHD_YES;
    }
    if (*size == 0) {
        if (ex.replied) return queue(c, ex.res);
        ex.pipe.end(true);
        ex.suspend();
        return MHD_YES;
    }
    *size -= ex.pipe.put(data, *size);
    if (*size > 0) ex.suspend();
    return MHD_YES;
}

void onCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* ex = static_cast<exchangePtr*>(*state);
    if (!ex) return;
    {
        std::lock_guard lock((*ex)->mu);
        (*ex)->closed = true;
        (*ex)->pipe.end(false);
    }
    {
        auto& s = *static_cast<server*>(cls);
        std::lock_guard lock(s.mu);
        s.live.erase(*ex);
        s.ended.notify_all();
    }
    delete ex;
    *state = nullptr;
}

// A listening socket on 127.0.0.1 at a port the system picks, with a
// backlog deep enough for a burst of connections and a receive buffer
// that holds a whole head: the doorman looks at a head in the socket.
outcome<std::pair<int, int>> listenLoopback(size_t headBytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(sysError(errno));
    int room = static_cast<int>(2 * headBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int saved = errno;
        ::close(fd);
        return fail(error::wrap("listen tcp 127.0.0.1:0: ", sysError(saved)));
    }
    return std::pair{fd, static_cast<int>(ntohs(addr.sin_port))};
}

} // namespace

outcome<std::unique_ptr<httpEdge>> httpEdge::serve(const mux& routes, edgeLimits limits) {
    auto listener = listenLoopback(limits.headBytes);
    if (!listener) return fail(listener.error());
    auto* s = new server(routes, static_cast<unsigned>(limits.workers));
    s->port = listener->second;
    MHD_Daemon* d = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0,
        nullptr, nullptr, onRequest, s,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits.connections),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.idle.count()),
        // The head is read into the connection's memory, so its limit is
        // the head's; the body passes through it in pieces.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.headBytes + 16 * 1024,
        MHD_OPTION_NOTIFY_COMPLETED, onCompleted, s,
        MHD_OPTION_END);
    if (!d) {
        ::close(listener->first);
        return fail("couldn't start the HTTP server");
    }
    s->door = new doorman(listener->first, {limits.idle, limits.head, limits.headBytes, limits.connections}, [d](int fd) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
        // On failure the library has closed the socket.
        (void)MHD_add_connection(d, fd, reinterpret_cast<sockaddr*>(&peer), len);
    });
    return std::unique_ptr<httpEdge>(new httpEdge(s));
}

httpEdge::~httpEdge() = default;

int httpEdge::port() const { return s_->port; }

bool httpEdge::stop(std::chrono::milliseconds grace, std::chrono::milliseconds unwind) {
    s_->door->stop();
    std::unique_lock lock(s_->mu);
    s_->stopping = true;
    auto idle = [this] { return s_->live.empty(); };
    if (s_->ended.wait_for(lock, grace, idle)) return true;
    // Work that checks for a client sees none; a worker waiting for more
    // of a body gets its end.
    s_->cancelled = true;
    for (const auto& ex : s_->live) {
        std::lock_guard hold(ex->mu);
        ex->pipe.end(false);
    }
    return s_->ended.wait_for(lock, unwind, idle);
}

} // namespace tarvelo
