/*
 * One thread does all the epoll work and alone touches held_, so that map needs no lock; mutex_
 * covers just inbox_ and stopping_, which other threads write. A connection goes from adopt
 * through inbox_ into held_, gathers bytes in receive, and leaves through ready_ once its head is
 * whole. Those that overstay are dropped by expire, and a write to the eventfd cuts the wait
 * short.
 */
#include "server/gate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

using clock = connection::clock;

// How often held connections are checked against their time limits.
constexpr int sweepMillis = 250;
constexpr size_t readChunk = 16 * 1024;

} // namespace

gate::gate(gateLimits limits, readyFn ready)
    : limits_(limits), ready_(std::move(ready)), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    // Started last, since run uses both descriptors at once.
    thread_ = std::thread([this] { run(); });
}

gate::~gate() {
    {
        std::lock_guard lock(mutex_);
        // Set before the wake-up, so the woken thread finds it true and leaves its loop.
        stopping_ = true;
    }
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(epoll_);
}

void gate::adopt(std::unique_ptr<connection> c) {
    {
        std::lock_guard lock(mutex_);
        inbox_.push_back(std::move(c));
    }
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void gate::run() {
    std::vector<epoll_event> events(256);
    for (;;) {
        int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), sweepMillis);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != wake_) receive(events[i].data.fd);
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        admit();
        expire();
    }
    held_.clear();
}

void gate::admit() {
    // Resets the eventfd, which would otherwise keep epoll_wait returning at once. Reading before
    // the swap means a later adopt signals again and isn't missed.
    uint64_t count;
    (void)!::read(wake_, &count, sizeof count);
    std::vector<std::unique_ptr<connection>> arrived;
    {
        std::lock_guard lock(mutex_);
        arrived.swap(inbox_);
    }
    for (auto& c : arrived) {
        // Full: the connection that has waited longest without a byte of a
        // request makes room; failing that, the one that came first.
        if (held_.size() >= limits_.connections) {
            auto oldest = std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
                bool aIdle = a.second->in.empty(), bIdle = b.second->in.empty();
                // Idle sorts first whatever its age: one idle for 1 s goes before one 5 s into its
                // head.
                return aIdle != bIdle ? aIdle : a.second->since < b.second->since;
            });
            release(oldest->first);
        }
        c->compact();
        c->since = clock::now();
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c->fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev) != 0) continue;
        int fd = c->fd;
        held_[fd] = std::move(c);
    }
}

void gate::receive(int fd) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    connection& c = *it->second;
    size_t had = c.in.size();
    c.in.resize(had + readChunk);
    ssize_t n = ::recv(fd, c.in.data() + had, readChunk, 0);
    // Trims the unused room: 100 bytes held and 50 received leave 150; an error or end of stream
    // leaves 100.
    c.in.resize(had + std::max<ssize_t>(n, 0));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return release(fd);
    // The head's time limit counts from its first byte.
    if (had == 0) c.since = clock::now();
    if (!c.hasHead()) {
        if (c.in.size() > limits_.headBytes) release(fd);
        return;
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    // Taken out of epoll first, so this thread no longer reads a socket that ready_ passes on.
    auto ready = std::move(it->second);
    held_.erase(it);
    ready_(std::move(ready));
}

void gate::expire() {
    auto now = clock::now();
    // Gathered first, because release erases from held_ and would invalidate the loop's iterator.
    std::vector<int> late;
    for (const auto& [fd, c] : held_) {
        auto limit = c->in.empty() ? limits_.idle : limits_.head;
        if (now - c->since > limit) late.push_back(fd);
    }
    for (int fd : late) release(fd);
}

void gate::release(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    held_.erase(fd);
}
