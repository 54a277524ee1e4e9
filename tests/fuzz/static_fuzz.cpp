// libFuzzer target: requests for the page's files through the server's own
// HTTP edge on loopback (parsing, Host check, file serving, reply headers).
// The first byte chooses the form: a raw byte stream of requests, or a path
// and a Range value put into one well-formed request. No reply
// may be partial or longer than its file, a file's reply is the file, and
// every reply to the well-formed request carries the guard's headers.
#include "base/embedded.h"
#include "server/edge.h"
#include "server/static.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace tarvelo;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The path the last request was routed with, as the server decoded it.
std::string routed;

// The edge serving the page's files on loopback, started once.
int port() {
    static const int p = [] {
        static mux m;
        m.rest([](const request& r, response& w) {
            routed = r.path;
            servePage(r, w);
        });
        static auto served = httpEdge::serve(m, edgeLimits{1, 8, std::chrono::seconds(1), std::chrono::seconds(1), 64 * 1024});
        require(served.has_value());
        return (*served)->port();
    }();
    return p;
}

// Sends bytes on a new connection, closes its sending side and returns what
// came back until the server closed it or a second passed.
std::string exchange(const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    require(fd >= 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port()));
    require(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

std::string clean(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// The value of header name in a reply head, if the head has that line.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
    for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        size_t start = at + 2;
        at = head.find("\r\n", start);
        std::string_view line = head.substr(start, at == std::string_view::npos ? at : at - start);
        if (line.size() >= name.size() + 2 && line.starts_with(name) && line.substr(name.size(), 2) == ": ")
            return line.substr(name.size() + 2);
    }
    return std::nullopt;
}

// Checks each reply to GET requests in out; returns the body of the last.
std::string checkReplies(std::string_view out) {
    std::string body;
    while (!out.empty()) {
        size_t end = out.find("\r\n\r\n");
        require(end != std::string_view::npos);
        std::string_view head = out.substr(0, end);
        require(head.starts_with("HTTP/1.1 "));
        require(!head.starts_with("HTTP/1.1 206") && !header(head, "Content-Range"));
        require(header(head, "X-Content-Type-Options") == "nosniff");
        require(header(head, "Cache-Control") == "no-store");
        require(header(head, "Content-Security-Policy") == "default-src 'self'; frame-ancestors 'none'");
        require(header(head, "Referrer-Policy") == "no-referrer");
        auto length = header(head, "Content-Length");
        size_t n = length ? std::strtoull(std::string(*length).c_str(), nullptr, 10) : 0;
        out.remove_prefix(end + 4);
        require(n <= out.size());
        body = out.substr(0, n);
        out.remove_prefix(n);
    }
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string request(in);
    std::string path;
    if (data[0] & 1) {
        size_t cut = in.find('\n');
        path = clean(in.substr(0, cut));
        std::string range = cut == std::string_view::npos ? "" : clean(in.substr(cut + 1));
        request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nRange: " + range +
                  "\r\n\r\n";
    }
    routed.clear();
    const std::string out = exchange(request);
    require(out.empty() || (out.starts_with("HTTP/1.1 ") && !out.starts_with("HTTP/1.1 206")));
    if (path.empty()) return 0;
    std::string body = checkReplies(out);
    if (out.starts_with("HTTP/1.1 200")) {
        auto file = embeddedFile("ui/" + (routed == "/" ? std::string("index.html") : routed.substr(1)));
        require(file && body == *file);
    }
    return 0;
}
