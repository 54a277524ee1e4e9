#include "server/httpserver.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <optional>

#include "server/guard.h"

namespace {

std::chrono::milliseconds millis(time_t sec, time_t usec) {
    return std::chrono::seconds(sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
}

// A body that comes as it is is read from the connection in blocks this
// large, straight into the buffer its consumer scans, instead of through
// httplib's reads of 4 KiB.
constexpr size_t bodyBlock = 1024 * 1024;

using takeFn = std::function<void(const char*, size_t)>;

bool announcesBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// Methods whose handlers read the body themselves, after the token check.
// httplib reads any other method's body whole before it routes.
bool bodyMethod(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Ranges are never served, so every reply is the whole resource. A request
// that declares neither a length nor chunks has an empty body, as HTTP
// says, instead of one that runs to the end of the connection. A body that
// httplib would read whole is not read at all: the request is answered as
// if it had none and the connection ends.
void prepare(httplib::Request& req, bool& closing) {
    req.ranges.clear();
    req.headers.erase("Range");
    if (announcesBody(req) && !bodyMethod(req.method)) {
        req.headers.erase("Transfer-Encoding");
        req.headers.erase("Content-Length");
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
        closing = true;
    }
    if (!req.has_header("Content-Length") && ::strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0)
        req.set_header("Content-Length", "0");
}

// The length of a body that is neither chunked nor encoded, whose bytes
// are the content as they stand.
std::optional<uint64_t> plainLength(const httplib::Request& http) {
    if (!http.has_header("Content-Length") || http.has_header("Transfer-Encoding") ||
        http.has_header("Content-Encoding"))
        return std::nullopt;
    return http.get_header_value<uint64_t>("Content-Length");
}

// Each block is filled before it goes on, so that a file written from it
// takes few large writes. False when the connection ended early or failed.
bool readPlain(httplib::Stream& s, uint64_t length, const takeFn& take) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(length, bodyBlock));
    auto block = std::make_unique_for_overwrite<char[]>(size);
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, size)), got = 0;
        while (got < want) {
            ssize_t n = s.read(block.get() + got, want - got);
            if (n <= 0) {
                if (got > 0) take(block.get(), got);
                return false;
            }
            got += static_cast<size_t>(n);
        }
        take(block.get(), got);
        length -= got;
    }
    return true;
}

// httplib's own reading, for chunked and encoded bodies.
bool readThroughHttplib(const httplib::Request& http, const httplib::ContentReader& reader, const takeFn& take) {
    // httplib sends a body typed multipart/form-data through its own form
    // parser even when the raw bytes are asked for, so the type is hidden
    // while the body is read. The request object is the server's own,
    // not a constant.
    auto& headers = const_cast<httplib::Request&>(http).headers;
    auto type = headers.find("Content-Type");
    std::string saved;
    if (type != headers.end() && type->second.rfind("multipart/form-data", 0) == 0) {
        saved = std::exchange(type->second, "application/octet-stream");
    }
    bool ok = reader([&](const char* data, size_t n) {
        take(data, n);
        return true;
    });
    if (!saved.empty()) type->second = saved;
    return ok;
}

std::string clientOf(const httplib::Request& req) { return req.remote_addr + ":" + std::to_string(req.remote_port); }

bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void toHttplib(const response& w, httplib::Response& res) {
    res.status = w.status;
    std::string type = "text/plain";
    for (const auto& [name, value] : w.headers) {
        if (::strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
        else res.set_header(name, value);
    }
    if (w.close) res.set_header("Connection", "close");
    std::string_view bytes = w.body();
    if (w.stored.data()) {
        res.set_content_provider(bytes.size(), type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
            // Whatever the library asks for, nothing past the file goes out.
            if (offset >= bytes.size()) return false;
            return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
        });
    } else if (!bytes.empty()) {
        res.set_content(std::string(bytes), type);
    }
}

} // namespace

gatedServer::gatedServer(size_t workers, gateLimits limits, const mux& m)
    : mux_(m), pool_(workers), gate_(limits, [this](std::unique_ptr<connection> c) {
          pool_.enqueue([this, c = c.release()] { serve(std::unique_ptr<connection>(c)); });
      }) {
    // The accepting thread's queue only passes each new connection on.
    new_task_queue = [] { return new httplib::ThreadPool(1); };
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
    auto streamed = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
        handle(req, res, &body);
    };
    Get(".*", plain);
    Options(".*", plain);
    Post(".*", streamed);
    Put(".*", streamed);
    Patch(".*", streamed);
    Delete(".*", streamed);
    // A method without a handler is refused by httplib before routing; a
    // foreign Host must be refused first.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS" || bodyMethod(req.method))
            return HandlerResponse::Unhandled;
        handle(req, res, nullptr);
        return HandlerResponse::Handled;
    });
    // httplib's own error replies get the same headers as ours.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        for (const auto& [name, value] : replyHeaders) {
            res.headers.erase(name);
            res.set_header(name, value);
        }
        if (res.get_header_value("Connection") == "close") res.headers.erase("Keep-Alive");
    });
}

gatedServer::~gatedServer() { pool_.shutdown(); }

int gatedServer::bindLoopback() {
    int port = bind_to_any_port("127.0.0.1");
    if (port >= 0) ::listen(svr_sock_, SOMAXCONN);
    return port;
}

void gatedServer::handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body) {
    answering* a = nullptr;
    {
        std::lock_guard lock(answeringMu_);
        if (auto it = answering_.find(clientOf(req)); it != answering_.end()) a = it->second;
    }
    request r;
    r.method = req.method;
    r.path = req.path;
    r.query.assign(req.params.begin(), req.params.end());
    r.headers.assign(req.headers.begin(), req.headers.end());
    r.port = req.local_port;
    if (body) {
        r.reader = [&req, body, a](const takeFn& take) {
            auto length = plainLength(req);
            return a && length ? readPlain(a->stream, *length, take) : readThroughHttplib(req, *body, take);
        };
    }
    int fd = a ? a->stream.socket() : -1;
    r.gone = [fd] { return fd >= 0 && hungUp(fd); };
    response w;
    mux_.serve(r, w);
    if (w.close && a) a->closing = true;
    toHttplib(w, res);
}

bool gatedServer::answer(httplib::Stream& s) {
    bool closed = false;
    answering a{s, closed};
    std::string ip;
    int port = 0;
    s.get_remote_ip_and_port(ip, port);
    std::string client = ip + ":" + std::to_string(port);
    {
        std::lock_guard lock(answeringMu_);
        answering_[client] = &a;
    }
    bool ok = process_request(s, false, closed, [&closed](httplib::Request& req) { prepare(req, closed); });
    {
        std::lock_guard lock(answeringMu_);
        answering_.erase(client);
    }
    return ok && !closed;
}

bool gatedServer::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    gate_.adopt(std::make_unique<connection>(sock));
    return true;
}

void gatedServer::serve(std::unique_ptr<connection> c) {
    connStream s(*c, millis(read_timeout_sec_, read_timeout_usec_), millis(write_timeout_sec_, write_timeout_usec_));
    // Requests that arrived together are answered in turn without waiting
    // on the socket; a connection with none left goes back to the gate.
    bool more;
    do more = answer(s) && is_running();
    while (more && c->hasHead());
    if (!more) return;
    c->release();
    gate_.adopt(std::move(c));
}
