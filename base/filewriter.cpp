/*
 * Writes files through a buffer and removes any that aren't finished. A writer from create gathers
 * bytes in pending_, passes them to writeAll, and ends through commit or close, which share
 * finish. The descriptor carries the ownership: while fd_ is 0 or more the destructor closes and
 * unlinks the file, and finish or a move sets it to -1. Failed writes go through writeErr, so that
 * a full disk is reported with the folder the user knows.
 */
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/filewriter.h"
#include "base/folders.h"
#include "base/platform.h"
#include "base/workdir.h"

namespace tarvelo {

namespace {

// Writes smaller than this are gathered before they go to the file.
constexpr size_t gather = 256 * 1024;

// Less room than this when a result turns out short: the disk ran full.
constexpr uint64_t fullBelow = 64 * 1024;

} // namespace

error diskFullErr(const std::string& path) {
    std::string tmp = tempDir(), folder = folderOf(path);
    // A staging folder is ours; the user knows the folder it sits in.
    if (size_t stage = path.find("/" + std::string(stagePrefix)); stage != std::string::npos)
        folder = stage == 0 ? "/" : path.substr(0, stage);
    else if (path.starts_with(tmp + "/"))
        folder = tmp;
    return error("the disk that holds " + folder + " is full");
}

// A statvfs that fails counts as not full, so the caller keeps its own error. With 4096-byte
// fragments, 15 free ones (61440 bytes) are full and 16 (65536) are not.
bool diskFull(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(folderOf(path).c_str(), &fs) != 0) return false;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < fullBelow;
}

outcome<fileWriter> fileWriter::create(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(sysError(errno));
    fileWriter w(path, fd);
    // Sized once to the whole of gather, so write can copy into it without growing it; used_, not
    // size(), tells how much is waiting.
    w.pending_.resize(gather);
    return w;
}

fileWriter::fileWriter(fileWriter&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), pending_(std::move(other.pending_)), used_(other.used_) {
    // The moved-from writer must let go, or its destructor would close the descriptor and unlink
    // the file the new writer still uses.
    other.fd_ = -1;
}

fileWriter::~fileWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

namespace {

error writeErr(const std::string& path, int err) { return err == ENOSPC ? diskFullErr(path) : sysError(err); }

// write may take fewer bytes than it was given, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated.
outcome<> writeAll(const std::string& path, int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return fail(writeErr(path, errno));
        }
        data += k;
        n -= static_cast<size_t>(k);
    }
    return {};
}

// Flushes fd to the disk and closes it, whatever the flush gives.
outcome<> syncAndClose(const std::string& path, int fd) {
    std::optional<error> failure;
    if (::fsync(fd) != 0) failure = writeErr(path, errno);
    // Closes even after a failed fsync, so the descriptor never leaks, but the first error is the
    // one reported.
    if (::close(fd) != 0 && !failure) failure = writeErr(path, errno);
    if (failure) return fail(*failure);
    return {};
}

} // namespace

outcome<> fileWriter::flush() {
    auto w = writeAll(path_, fd_, pending_.data(), used_);
    used_ = 0;
    return w;
}

outcome<> fileWriter::write(const char* data, size_t n) {
    if (fd_ < 0) return fail("write on a closed file");
    if (n == 0) return {};
    // Encrypting writers hand over a few bytes at a time: the common case
    // is a plain copy.
    if (used_ + n > gather) {
        // What is pending goes out first to keep the bytes in order. With 200 KiB waiting, 100 KiB
        // more flushes and is then gathered, while 300 KiB flushes and goes straight to the file.
        if (auto f = flush(); !f) return f;
        if (n >= gather) return writeAll(path_, fd_, data, n);
    }
    std::memcpy(pending_.data() + used_, data, n);
    used_ += n;
    return {};
}

outcome<> fileWriter::finish(bool durable) {
    if (fd_ < 0) return fail("the file is already closed");
    auto written = flush();
    int fd = fd_;
    // Given up before the close, so the destructor can't close the number a second time; from here
    // on removing a failed file is up to this function.
    fd_ = -1;
    if (written && durable) written = syncAndClose(path_, fd);
    else if (::close(fd) != 0 && written) written = fail(writeErr(path_, errno));
    if (!written) ::unlink(path_.c_str());
    return written;
}

outcome<> fileWriter::commit() { return finish(true); }

outcome<> fileWriter::close() { return finish(false); }

outcome<> writeFileFrom(const std::string& path, const byteSource& source) {
    auto file = fileWriter::create(path);
    if (!file) return fail(file.error());
    std::vector<char> buf(256 * 1024);
    for (;;) {
        auto n = source(buf.data(), buf.size());
        if (!n) return fail(n.error());  // the writer removes the file
        if (*n == 0) break;
        if (auto w = file->write(buf.data(), *n); !w) return w;
    }
    return file->commit();
}

outcome<> writeFileBytes(const std::string& path, std::string_view bytes) {
    size_t sent = 0;
    // The source returns 0 once sent reaches the size, which ends the copy; empty bytes thus give
    // an empty file.
    return writeFileFrom(path, [&](char* buf, size_t cap) -> outcome<size_t> {
        size_t n = std::min(cap, bytes.size() - sent);
        std::copy_n(bytes.data() + sent, n, buf);
        sent += n;
        return n;
    });
}

outcome<> syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(sysError(errno));
    return syncAndClose(path, fd);
}

} // namespace tarvelo
