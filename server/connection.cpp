#include "server/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads of at least this size go straight to the caller's buffer; smaller
// ones (the parser takes the head a byte at a time, a body 4 KiB at a
// time) are served from a read-ahead this large, so that an upload costs
// one system call for as much as the socket holds.
constexpr size_t readAhead = 256 * 1024;

bool waitFor(int fd, short events, std::chrono::milliseconds limit) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// A recv that waits up to limit for the first byte: the count, 0 at the
// end of the stream, -1 on failure or when the time ran out.
ssize_t receive(int fd, char* to, size_t n, std::chrono::milliseconds limit) {
    for (;;) {
        ssize_t got = ::recv(fd, to, n, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLIN, limit)) return -1;
    }
}

void endpoint(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

} // namespace

connection::~connection() {
    if (fd >= 0) ::close(fd);
}

bool connection::hasHead() const { return in.find("\r\n\r\n", used) != std::string::npos; }

void connection::compact() {
    in.erase(0, used);
    used = 0;
}

void connection::release() {
    compact();
    in.shrink_to_fit();
}

bool connStream::is_readable() const { return c_.used < c_.in.size() || waitFor(c_.fd, POLLIN, readLimit_); }

bool connStream::is_writable() const { return waitFor(c_.fd, POLLOUT, writeLimit_); }

ssize_t connStream::read(char* ptr, size_t size) {
    if (c_.used == c_.in.size()) {
        c_.in.clear();
        c_.used = 0;
        if (size >= readAhead) return receive(c_.fd, ptr, size, readLimit_);
        ssize_t got = 0;
        c_.in.resize_and_overwrite(readAhead, [&](char* buf, size_t n) {
            got = receive(c_.fd, buf, n, readLimit_);
            return static_cast<size_t>(std::max<ssize_t>(got, 0));
        });
        if (got <= 0) return got;
    }
    size_t n = std::min(size, c_.in.size() - c_.used);
    std::memcpy(ptr, c_.in.data() + c_.used, n);
    c_.used += n;
    return static_cast<ssize_t>(n);
}

ssize_t connStream::write(const char* ptr, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A client that stops reading holds the worker only this long.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(c_.fd, POLLOUT, writeLimit_)) continue;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void connStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) endpoint(a, ip, port);
}

void connStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) endpoint(a, ip, port);
}
