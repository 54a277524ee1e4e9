// libFuzzer target: requests for the page's files through the server's own
// request handling (Host check, range removal, file serving, reply
// headers). The first byte chooses the form: a raw byte stream of requests,
// or a path and a Range value put into one well-formed request. No reply
// may be partial or longer than its file, a file's reply is the file, and
// every reply to the well-formed request carries the guard's headers.
#include "base/embedded.h"
#include "server/mux.h"
#include "server/httpserver.h"
#include "server/static.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Requests from memory, replies into memory, as seen from 127.0.0.1:8080.
class memoryStream : public httplib::Stream {
public:
    explicit memoryStream(std::string_view in) : in_(in) {}
    using httplib::Stream::write;

    bool is_readable() const override { return !in_.empty(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, in_.size());
        std::copy_n(in_.data(), n, ptr);
        in_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return -1; }

    std::string out;

private:
    std::string_view in_;
};

// The path the last request was routed with, as the server decoded it.
std::string routed;

gatedServer& server() {
    static gatedServer& svr = []() -> gatedServer& {
        static mux m;
        m.rest([](const request& r, response& w) {
            routed = r.path;
            servePage(r, w);
        });
        auto& s = *new gatedServer(1, gateLimits{std::chrono::seconds(1), std::chrono::seconds(1), 1024, 8}, m);
        // A server without its socket counts as stopping and sends file
        // bodies no further, so it is bound like the live one; nothing ever
        // accepts on it.
        require(s.bindLoopback() >= 0);
        return s;
    }();
    return svr;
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
        request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nRange: " + range + "\r\n\r\n";
    }
    memoryStream s(request);
    routed.clear();
    for (int i = 0; i < 16 && s.is_readable() && server().answer(s); ++i) {
    }
    require(s.out.empty() || (s.out.starts_with("HTTP/1.1 ") && !s.out.starts_with("HTTP/1.1 206")));
    if (path.empty()) return 0;
    std::string body = checkReplies(s.out);
    if (s.out.starts_with("HTTP/1.1 200")) {
        auto file = embeddedFile("ui/" + (routed == "/" ? std::string("index.html") : routed.substr(1)));
        require(file && body == *file);
    }
    return 0;
}
