/*
 * Gives qpdf random access to a file while holding the position in the object. Seeking only
 * changes pos_; read copies what the buffer covers and fetches the rest with pread at pos_, so the
 * descriptor's own offset plays no part. The size taken at opening bounds the reads.
 */
#include "pdftools/filesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/error.h"

namespace tarvelo {

namespace {

[[noreturn]] void sysFail(const std::string& path, const char* what) {
    throw std::runtime_error(path + ": " + what + ": " + sysError(errno).text());
}

} // namespace

fileSource::fileSource(std::string path) : path_(std::move(path)), buf_(new char[bufSize]) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) sysFail(path_, "open");
    struct stat st {};
    // The destructor doesn't run when a constructor throws, so the descriptor is closed by hand.
    if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        sysFail(path_, "stat");
    }
    size_ = st.st_size;
}

fileSource::~fileSource() { ::close(fd_); }

void fileSource::seek(qpdf_offset_t offset, int whence) {
    // A position past the end is accepted here; the next read pulls it back.
    qpdf_offset_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos_ + offset : size_ + offset;
    if (to < 0) throw std::runtime_error(path_ + ": seek before the start of the file");
    pos_ = to;
}

size_t fileSource::read(char* out, size_t length) {
    last_offset = pos_;
    // As with stdio, a read past the end leaves the position at the end.
    if (pos_ > size_) pos_ = size_;
    size_t done = 0;
    while (done < length && pos_ < size_) {
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            size_t n = std::min<size_t>(length - done, static_cast<size_t>(bufStart_ + bufLen_ - pos_));
            std::memcpy(out + done, buf_.get() + (pos_ - bufStart_), n);
            done += n;
            pos_ += static_cast<qpdf_offset_t>(n);
            continue;
        }
        // Large reads skip the buffer.
        char* into = length - done >= bufSize ? out + done : buf_.get();
        size_t want = into == buf_.get() ? bufSize : length - done;
        ssize_t got = ::pread(fd_, into, want, pos_);
        if (got < 0) {
            if (errno == EINTR) continue;
            sysFail(path_, "read");
        }
        // The file may have shrunk since its size was taken; the read then comes back short.
        if (got == 0) break;
        // A buffer fill leaves done and pos_ alone: the next turn of the loop copies from it.
        if (into == buf_.get()) {
            bufStart_ = pos_;
            bufLen_ = got;
        } else {
            done += static_cast<size_t>(got);
            pos_ += got;
        }
    }
    return done;
}

void fileSource::unreadCh(char) {
    if (pos_ > 0) --pos_;
}

qpdf_offset_t fileSource::findAndSkipNextEOL() {
    char ch;
    for (;;) {
        if (read(&ch, 1) == 0) return pos_;
        if (ch == '\r' || ch == '\n') break;
    }
    // The result is where the line end starts, while the position moves past the whole run: from 0
    // in "ab\r\n\ncd" it returns 2 and leaves 5.
    qpdf_offset_t eol = pos_ - 1;
    while (read(&ch, 1) == 1) {
        if (ch != '\r' && ch != '\n') {
            unreadCh(ch);
            break;
        }
    }
    return eol;
}

} // namespace tarvelo
