// Holds each new connection until its first request head is whole, looking
// at the bytes without taking them, so that libmicrohttpd then reads them
// itself. A head over its limit, or one that stays unfinished too long,
// ends its connection unanswered; one whose request line isn't HTTP gets a
// 400 with the reply headers. Idle and slow clients cost a socket each on
// one thread, never a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unordered_map>

namespace tarvelo {

struct doorLimits {
    std::chrono::milliseconds idle;  // a connection with no bytes of a request
    std::chrono::milliseconds head;  // from a head's first byte to its end
    size_t headBytes;                // the longest head
    size_t connections;              // held at once; the longest idle go first
};

class doorman {
public:
    using admitFn = std::function<void(int fd)>;

    // Accepts on the listening socket from a thread of its own and hands
    // each connection with a whole head to admit, which owns it from then.
    doorman(int listener, doorLimits limits, admitFn admit);
    doorman(const doorman&) = delete;
    doorman& operator=(const doorman&) = delete;
    ~doorman();

    // Closes the listening socket and every connection still held, and
    // ends the thread.
    void stop();

private:
    struct waiting {
        std::chrono::steady_clock::time_point since;  // arrival, then the first byte
        bool started = false;                         // a byte of a head has come
    };

    void run();
    void accept();
    void look(int fd);
    void expire();
    void release(int fd);

    int listener_;
    doorLimits limits_;
    admitFn admit_;
    int epoll_ = -1;
    std::unordered_map<int, waiting> held_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace tarvelo
