/*
 * Creates, flushes and names folders. The path helpers work on the text alone and never touch the
 * disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/folders.h"

namespace tarvelo {

// Works upwards first: for "/a/b/c" where only "/a" exists, the calls recurse to "/a", then make
// "/a/b" and "/a/b/c".
outcome<> makeFolders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail(sysError(ENOTDIR));
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto up = makeFolders(path.substr(0, slash)); !up) return up;
    }
    // EEXIST is accepted because another process may make the folder after the stat above.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail(sysError(errno));
    return {};
}

outcome<> syncFolder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(sysError(errno));
    int failed = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (failed != 0) return fail(sysError(err));
    return {};
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a "/", npos + 1 wraps to 0 and the whole path is returned.
std::string fileOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace tarvelo
