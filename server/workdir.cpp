/*
 * Creates a uniquely named temporary folder and ties its lifetime to one object. A non-empty path_
 * means ownership: a move empties the source, so only the current holder deletes the folder.
 */
#include "server/workdir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/platform.h"

outcome<workDir> workDir::make(const std::string& prefix) {
    std::string tmpl = joinPath(tempDir(), prefix + "XXXXXX");
    if (!mkdtemp(tmpl.data())) return fail(error::wrap("couldn't create a work folder: ", sysError(errno)));
    return workDir(std::move(tmpl));
}

workDir& workDir::operator=(workDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

workDir::~workDir() { remove(); }

void workDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    // Filesystem failures go into ec instead of being thrown, since the destructor runs this.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}
