/*
 * Runs one thread around one epoll set that holds the listening socket and the waiting
 * connections. accept enters new sockets in held_, look peeks at them when bytes come, and from
 * there they go to admit_ or to release. expire sweeps held_ after each batch of events. That
 * thread alone touches held_, so it has no lock; stop only raises a flag and joins, and the thread
 * closes the sockets on its way out.
 */
#include "server/doorman.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "server/guard.h"

namespace tarvelo {

namespace {

using clock = std::chrono::steady_clock;

// How often held connections are checked against their time limits.
constexpr int sweepMillis = 250;

// "METHOD target HTTP/x.y": what the library parses; anything else it
// would drop without a word.
bool requestLine(std::string_view head) {
    std::string_view line = head.substr(0, head.find("\r\n"));
    // For "GET /a HTTP/1.1" a is 3 and b is 6, which leaves the 8 characters "HTTP/1.1". A further
    // space in the target makes the version too long and fails.
    size_t a = line.find(' ');
    if (a == 0 || a == std::string_view::npos) return false;
    size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos || b == a + 1) return false;
    std::string_view version = line.substr(b + 1);
    return version.size() == 8 && version.starts_with("HTTP/1.") && version[7] >= '0' && version[7] <= '9';
}

// Tries one send without waiting and ignores its result, since this thread serves all the held
// connections and can't stall on one.
void badRequest(int fd) {
    std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n";
    for (const auto& [name, value] : replyHeaders) reply += std::string(name) + ": " + value + "\r\n";
    reply += "\r\n";
    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

doorman::doorman(int listener, doorLimits limits, admitFn admit)
    : listener_(listener), limits_(limits), admit_(std::move(admit)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev);
    thread_ = std::thread([this] { run(); });
}

doorman::~doorman() { stop(); }

// Can be called again, as the destructor does. A quiet run sees the flag within 250 ms. Not to be
// called from admit_, which runs on the thread being joined.
void doorman::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void doorman::run() {
    epoll_event events[256];
    while (!stopping_) {
        int n = ::epoll_wait(epoll_, events, 256, sweepMillis);
        for (int i = 0; i < n && !stopping_; ++i) {
            if (events[i].data.fd == listener_) accept();
            else look(events[i].data.fd);
        }
        expire();
    }
    while (!held_.empty()) release(held_.begin()->first);
    ::close(listener_);
    ::close(epoll_);
}

void doorman::accept() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Full: the connection that has waited longest without a byte of a
        // request makes room; failing that, the one that came first.
        if (held_.size() >= limits_.connections) {
            auto oldest = std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
                return a.second.started != b.second.started ? !a.second.started : a.second.since < b.second.since;
            });
            release(oldest->first);
        }
        epoll_event ev{};
        // Edge-triggered: bytes looked at stay in the socket, so only new
        // ones should wake the thread.
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        ev.data.fd = fd;
        // Bytes that came before this call still raise a first event.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        held_[fd] = {clock::now(), false};
    }
}

void doorman::look(int fd) {
    auto it = held_.find(fd);
    // accept may have released this connection to make room while its event was still waiting in
    // the same batch.
    if (it == held_.end()) return;
    // One byte over the limit, to tell a head that fills it from one that exceeds it.
    std::string bytes(limits_.headBytes + 1, '\0');
    ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return release(fd);
    bytes.resize(static_cast<size_t>(n));
    // The head's time limit counts from its first byte.
    if (!it->second.started) it->second = {clock::now(), true};
    size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (bytes.size() > limits_.headBytes) release(fd);
        return;
    }
    if (!requestLine(bytes)) {
        badRequest(fd);
        return release(fd);
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    // Forgotten before the handover: admit_ owns the socket from then on, and neither expire nor
    // release may close it.
    held_.erase(it);
    admit_(fd);
}

void doorman::expire() {
    auto now = clock::now();
    // Collected first, because release erases from held_ and would break the loop over it.
    std::vector<int> late;
    for (const auto& [fd, w] : held_)
        if (now - w.since > (w.started ? limits_.head : limits_.idle)) late.push_back(fd);
    for (int fd : late) release(fd);
}

void doorman::release(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    held_.erase(fd);
}

} // namespace tarvelo
