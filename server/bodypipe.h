// The bytes of one request body on their way from the connection's thread
// to the worker that reads them: a buffer of fixed size, so that an upload
// streams to disk with flat memory whatever its length.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace tarvelo {

class bodyPipe {
public:
    static constexpr size_t capacity = 1024 * 1024;

    // The connection's side. Takes what fits of n bytes and returns how
    // many it took; 0 means full, to be offered again once drained() ran.
    size_t put(const char* data, size_t n);
    // The body has arrived whole, or the connection ended first.
    void end(bool whole);

    // The worker's side: hands each block to take until the body ends;
    // false when the connection ended first. drained runs, without the
    // lock, each time the buffer has been emptied.
    bool read(const std::function<void(const char*, size_t)>& take, const std::function<void()>& drained);

private:
    std::mutex mu_;
    std::condition_variable ready_;
    std::string bytes_;
    bool ended_ = false;
    bool whole_ = false;
};

} // namespace tarvelo
