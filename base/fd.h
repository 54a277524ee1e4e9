// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace tarvelo {

class uniqueFd {
public:
    uniqueFd() = default;
    explicit uniqueFd(int fd) : fd_(fd) {}
    uniqueFd(uniqueFd&& o) noexcept : fd_(o.release()) {}
    uniqueFd& operator=(uniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    uniqueFd(const uniqueFd&) = delete;
    uniqueFd& operator=(const uniqueFd&) = delete;
    ~uniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports how that went, for a descriptor written to,
    // where a failed close can mean lost data.
    int close() { return fd_ < 0 ? 0 : ::close(release()); }

private:
    int fd_ = -1;
};

} // namespace tarvelo
