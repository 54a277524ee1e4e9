#include "base/workdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/folders.h"
#include "base/journal.h"
#include "base/platform.h"

namespace {

// Never destroyed: request threads may still drop their folders while the
// program exits.
std::mutex& heldMu = *new std::mutex;
std::set<std::string>& held = *new std::set<std::string>;  // the folders this process holds

// A folder whose lock was taken carries the sticky bit (harmless on a
// folder of our own) until it is removed or published. An older build
// never set it, so an unlocked folder without it may be one that is being
// made this instant, or an older build's in use, and is left alone a while.
constexpr auto unmarkedGrace = std::chrono::minutes(5);

constexpr size_t randomLength = 6;
constexpr int nameTries = 100;

outcome<std::string> randomName(std::string_view prefix) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[randomLength];
    if (auto r = randomBytes(raw, sizeof raw); !r) return fail(r.error());
    std::string name(prefix);
    for (unsigned char c : raw) name += letters[c % (sizeof letters - 1)];
    return name;
}

bool ourName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + randomLength) return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Sets or clears the sticky bit that marks a held folder.
bool mark(int fd, bool on) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    return ::fchmod(fd, on ? mode | S_ISVTX : mode & ~S_ISVTX) == 0;
}

// A folder nobody holds any more: marked, or unmarked and untouched for a while.
bool stale(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
    if (st.st_mode & S_ISVTX) return true;
    auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
    return std::chrono::system_clock::now() - changed > unmarkedGrace;
}

void removeStale(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (ourName(name, prefix)) names.push_back(joinPath(folder, name));
    }
    for (const auto& path : names) {
        int fd = openFolder(path);
        if (fd < 0) continue;
        // Taken, the lock also keeps a process that is making this folder
        // from marking it until we are done.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stale(fd)) {
            // A save that ended halfway takes back what it placed.
            undoJournal(joinPath(path, std::string(journalName)), folder);
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
}

// renameat2 without replacing; a file system that can't do that gets a
// check first, since a folder can't be linked.
int renameFolder(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno == ENOTEMPTY || errno == ENOTDIR ? EEXIST : errno;
}

} // namespace

outcome<workDir> workDir::make(std::string_view prefix) {
    auto made = makeIn(tempDir(), prefix, 0700);
    if (!made) return fail(error::wrap("couldn't create a work folder: ", made.error()));
    return made;
}

outcome<workDir> workDir::makeIn(const std::string& folder, std::string_view prefix, mode_t mode) {
    // Made and held under the lock, so that the signal thread either
    // removes the folder or runs before it exists.
    std::lock_guard lock(heldMu);
    for (int tries = 1;; ++tries) {
        auto name = randomName(prefix);
        if (!name) return fail(name.error());
        std::string path = joinPath(folder, *name);
        if (::mkdir(path.c_str(), mode) != 0) {
            if (errno == EEXIST && tries < nameTries) continue;
            return fail(sysError(errno));
        }
        int fd = openFolder(path);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !mark(fd, true)) {
            error e = sysError(errno);
            if (fd >= 0) ::close(fd);
            ::rmdir(path.c_str());
            return fail(e);
        }
        held.insert(path);
        return workDir(std::move(path), fd);
    }
}

workDir::workDir(workDir&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
}

workDir& workDir::operator=(workDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.path_.clear();
        other.fd_ = -1;
    }
    return *this;
}

workDir::~workDir() { remove(); }

void workDir::remove() {
    if (path_.empty()) return;
    // Still locked while it goes, so nobody else takes it for a leftover.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    {
        std::lock_guard lock(heldMu);
        held.erase(path_);
    }
    ::close(fd_);
    path_.clear();
    fd_ = -1;
}

outcome<bool> workDir::moveTo(const std::string& target) {
    {
        // The signal thread must not be removing it while it moves.
        std::lock_guard lock(heldMu);
        if (::fsync(fd_) != 0 || !mark(fd_, false)) return fail(sysError(errno));
        if (int err = renameFolder(path_, target); err != 0) {
            mark(fd_, true);
            if (err == EEXIST) return false;
            return fail(sysError(err));
        }
        held.erase(path_);
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    (void)syncFolder(folderOf(target));
    return true;
}

void removeHeldFolders() {
    heldMu.lock();  // never released: the program ends right after this
    std::error_code ec;
    for (const auto& path : held) {
        undoJournal(joinPath(path, std::string(journalName)), folderOf(path));
        std::filesystem::remove_all(path, ec);
    }
}

void removeLeftovers(const std::string& outDir) {
    removeStale(tempDir(), workPrefix);
    removeStale(tempDir(), jobPrefix);
    removeStaleStages(outDir);
}

void removeStaleStages(const std::string& folder) { removeStale(folder, stagePrefix); }
