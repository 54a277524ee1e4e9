// Holds every client connection while it has no whole request head, so
// that idle and slow clients cost a buffer each instead of a worker: one
// thread reads them all through epoll and hands a connection on once its
// head is complete.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/connection.h"

struct gateLimits {
    std::chrono::milliseconds idle;  // a connection with no bytes of a request
    std::chrono::milliseconds head;  // from a head's first byte to its end
    size_t headBytes;                // the longest head
    size_t connections;              // held at once; the longest idle go first
};

class gate {
public:
    using readyFn = std::function<void(std::unique_ptr<connection>)>;

    gate(gateLimits limits, readyFn ready);
    ~gate();
    gate(const gate&) = delete;
    gate& operator=(const gate&) = delete;

    // Takes a connection to wait on; any thread may call it.
    void adopt(std::unique_ptr<connection> c);

private:
    void run();
    void admit();
    void receive(int fd);
    void expire();
    void release(int fd);

    gateLimits limits_;
    readyFn ready_;
    int epoll_ = -1;
    int wake_ = -1;  // an eventfd: adopted connections or the end
    std::mutex mutex_;
    std::vector<std::unique_ptr<connection>> inbox_;
    bool stopping_ = false;
    std::unordered_map<int, std::unique_ptr<connection>> held_;
    std::thread thread_;
};
