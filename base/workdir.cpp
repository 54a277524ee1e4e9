#include "base/workdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/folders.h"
#include "base/journal.h"
#include "base/platform.h"

namespace tarvelo {

namespace {

// The folders this process holds. The lock guards the set alone: making,
// flushing and renaming a folder, which a busy disk can make slow, run
// outside it, counted as changes under way, so that one request's commit
// never holds up another's work folder. Never destroyed: request threads
// may still drop their folders while the program exits.
struct heldFolders {
    std::mutex mu;
    std::condition_variable settled;  // signalled as a change ends
    std::set<std::string> paths;
    int changing = 0;                 // folders being made or moved right now
    bool stopping = false;            // set for good by removeHeldFolders
};
heldFolders& held = *new heldFolders;

std::atomic<void (*)()> moveStall{nullptr};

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

// Starts making or moving a folder; a folder that moves, leaving, is no
// longer held meanwhile. Refused once the program is ending.
outcome<> beginChange(const std::string& leaving = {}) {
    std::lock_guard lock(held.mu);
    if (held.stopping) return fail("the program is ending");
    if (!leaving.empty()) held.paths.erase(leaving);
    ++held.changing;
    return {};
}

// Ends a change; joining, made or left where it was, is held from now on.
void endChange(const std::string& joining = {}) {
    {
        std::lock_guard lock(held.mu);
        if (!joining.empty()) held.paths.insert(joining);
        --held.changing;
    }
    held.settled.notify_all();
}

} // namespace

outcome<workDir> workDir::make(std::string_view prefix) {
    auto made = makeIn(tempDir(), prefix, 0700);
    if (!made) return fail(error::wrap("couldn't create a work folder: ", made.error()));
    return made;
}

outcome<workDir> workDir::makeIn(const std::string& folder, std::string_view prefix, mode_t mode) {
    // Counted as a change while it is made, so that removeHeldFolders
    // either removes the folder or runs before it exists.
    if (auto begun = beginChange(); !begun) return fail(begun.error());
    auto made = create(folder, prefix, mode);
    endChange(made ? made->path() : std::string());
    return made;
}

outcome<workDir> workDir::create(const std::string& folder, std::string_view prefix, mode_t mode) {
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
        std::lock_guard lock(held.mu);
        held.paths.erase(path_);
    }
    ::close(fd_);
    path_.clear();
    fd_ = -1;
}

outcome<bool> workDir::moveTo(const std::string& target) {
    if (::fsync(fd_) != 0) return fail(sysError(errno));
    if (auto stall = moveStall.load()) stall();
    // Out of the held set while it moves, so that removeHeldFolders never
    // removes it under its new name; back in when it stays where it is.
    if (auto begun = beginChange(path_); !begun) return fail(begun.error());
    int err = mark(fd_, false) ? renameFolder(path_, target) : errno;
    if (err != 0) {
        mark(fd_, true);
        endChange(path_);
        if (err == EEXIST) return false;
        return fail(sysError(err));
    }
    endChange();
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    (void)syncFolder(folderOf(target));
    return true;
}

void stallMovesForTests(void (*stall)()) { moveStall = stall; }

void removeHeldFolders() {
    std::set<std::string> paths;
    {
        std::unique_lock lock(held.mu);
        held.stopping = true;
        held.settled.wait(lock, [] { return held.changing == 0; });
        paths.swap(held.paths);
    }
    std::error_code ec;
    for (const auto& path : paths) {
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

} // namespace tarvelo
