// Finding a free name and moving a result there without ever replacing a
// file that is already in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/fd.h"
#include "base/filewriter.h"
#include "base/folders.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/platform.h"
#include "base/workdir.h"

namespace tarvelo {

namespace {

// The numbers stop here: a folder that holds this many copies of one name
// is not a case worth searching further for.
constexpr int lastNumber = 9999;

// Renames without replacing; where the file system can't do that, links
// and unlinks. Returns errno, 0 on success.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::string numberedName(const std::string& name, int n) {
    std::string ext = extOf(name);
    return name.substr(0, name.size() - ext.size()) + " (" + std::to_string(n) + ")" + ext;
}

std::string uniquePath(const std::string& folder, const std::string& asked) {
    std::string name = fitName(asked.starts_with(stagePrefix) ? "_" + asked.substr(1) : asked);
    std::string first = joinPath(folder, name), candidate = first;
    for (int n = 2; n <= lastNumber; ++n) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            if (errno == ENOENT) return candidate;
            // Access denied, a name too long, a folder that is a file: every
            // further candidate fails the same way, and the move reports it.
            return first;
        }
        candidate = joinPath(folder, numberedName(name, n));
    }
    return first;
}

outcome<bool> moveNoReplace(const std::string& source, const std::string& target) {
    int err = renameNoReplace(source, target);
    if (err == 0) return true;
    if (err == EEXIST) return false;

    // Another file system: copy into a staging folder of ours next to the
    // target, then rename, so that the target only ever appears whole and
    // a crash leaves nothing under a name that a save would trip over.
    auto stage = workDir::makeIn(folderOf(target), stagePrefix, 0700);
    if (!stage) return fail(stage.error());
    std::string part = stage->file("part");
    uniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail(sysError(errno));
    auto copied = writeFileFrom(part, [&in](char* buf, size_t cap) -> outcome<size_t> {
        for (;;) {
            ssize_t n = ::read(in.get(), buf, cap);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return fail(sysError(errno));
        }
    });
    if (!copied) return fail(copied.error());
    err = renameNoReplace(part, target);
    if (err == 0) return true;
    if (err == EEXIST) return false;
    return fail(sysError(err));
}

outcome<> moveFile(const std::string& source, const std::string& target) {
    auto moved = moveNoReplace(source, target);
    if (!moved) return fail(moved.error());
    if (!*moved) return fail(sysError(EEXIST));
    return {};
}

outcome<> flushFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    if (ec) return fail(sysError(ec.value()));
    // Every file's writing starts before the first wait, so that the waits
    // find most of it done, and in one journal commit. The files are opened
    // twice rather than held, as a folder may hold more of them than a
    // process may keep open.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& path : files) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return fail(sysError(errno));
            // The start is a hint: where it fails, the wait still flushes.
            if (pass == 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            int failed = pass == 1 ? ::fdatasync(fd) : 0;
            int err = errno;
            ::close(fd);
            if (failed != 0) return fail(sysError(err));
        }
    return {};
}

} // namespace tarvelo
