// A client connection as the server holds it between and during requests:
// its socket and the bytes read ahead of what the parser has taken.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

struct connection {
    using clock = std::chrono::steady_clock;

    explicit connection(int fd) : fd(fd) {}
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    int fd;
    std::string in;             // received, from offset used on not yet parsed
    size_t used = 0;
    clock::time_point since;    // set by the gate: when it began waiting

    // The unparsed bytes hold a whole request head.
    bool hasHead() const;
    // Drops the parsed bytes from the front of the buffer.
    void compact();
    // compact, and gives back the room a request's body was read through,
    // for a connection that goes back to wait.
    void release();
};

// The stream a request is parsed from and answered on: it serves the
// read-ahead bytes first, then the socket, each read and write bounded in
// time. The socket is non-blocking.
class connStream : public httplib::Stream {
public:
    connStream(connection& c, std::chrono::milliseconds readLimit, std::chrono::milliseconds writeLimit)
        : c_(c), readLimit_(readLimit), writeLimit_(writeLimit) {}

    using httplib::Stream::write;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return c_.fd; }

private:
    connection& c_;
    std::chrono::milliseconds readLimit_;
    std::chrono::milliseconds writeLimit_;
};
