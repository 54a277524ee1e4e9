#include <sys/stat.h>

#include <cerrno>

#include "app/config.h"
#include "server/intake.h"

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
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail(sysError(errno));
    return {};
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string validDir(const std::string& dir) {
    struct stat st {};
    // A relative path would be taken from wherever the program was started.
    if (dir.starts_with('/') && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    (void)makeFolders(defaultDir);
    return defaultDir;
}

std::string targetDir(const uploads& u) { return validDir(u.field("outDir")); }

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}
