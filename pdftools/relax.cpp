/*
 * Raises a PDF header of version 1.0 to 1.6 to 1.7 by overwriting one digit in place, so the
 * file's length and byte offsets stay as they were. A later version, or no header in the first
 * 1,024 bytes, leaves the file untouched and still succeeds.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pdftools/prepare.h"

namespace tarvelo {

outcome<> relaxPDFVersion(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(sysError(errno));
    char head[1024];
    ssize_t n;
    do n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    std::optional<error> failure;
    if (n < 0) failure = sysError(errno);
    static const char magic[] = "%PDF-1.";
    const size_t len = sizeof magic - 1;
    if (n > 0) {
        const char* at = static_cast<const char*>(memmem(head, static_cast<size_t>(n), magic, len));
        // SIZE_MAX, for no match, fails the bounds check below, as does a header cut off before
        // its digit.
        size_t digit = at ? static_cast<size_t>(at - head) + len : SIZE_MAX;
        if (digit < static_cast<size_t>(n) && head[digit] >= '0' && head[digit] <= '6') {
            if (::pwrite(fd, "7", 1, static_cast<off_t>(digit)) != 1) failure = sysError(errno);
        }
    }
    if (::close(fd) != 0 && !failure) failure = sysError(errno);
    if (failure) return fail(*failure);
    return {};
}

} // namespace tarvelo
