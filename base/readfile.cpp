#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/readfile.h"

namespace tarvelo {

outcome<std::string> readFile(const std::string& path) {
    uniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(error::wrap("open " + path + ": ", sysError(errno)));
    struct stat st {};
    std::string data;
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    // Read to the end, whatever the size said: the file may be growing or
    // be one whose size the system doesn't know.
    char buf[256 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error::wrap("read " + path + ": ", sysError(errno)));
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

} // namespace tarvelo
