// A folder owned by one request, job or save: made under a fresh random
// name and removed with everything in it when the owner goes away, on
// every path. While it lives, the process holds it: an exclusive flock on
// the open folder, which a crash releases, so that the next start can tell
// a leftover from a folder another running copy is using.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvelo {

// Names of our folders: uploads' and output jobs' work folders in the
// temporary folder, staging folders of a save in the output folder. Each
// is followed by six random letters or digits.
inline constexpr std::string_view workPrefix = "tarvelo-";
inline constexpr std::string_view jobPrefix = "tarvelo-job-";
inline constexpr std::string_view stagePrefix = ".tarvelo-stage-";

class workDir {
public:
    // In the system's temporary folder with mode 700.
    static outcome<workDir> make(std::string_view prefix);
    // In folder with mode (before the umask).
    static outcome<workDir> makeIn(const std::string& folder, std::string_view prefix, mode_t mode);

    workDir(workDir&& other) noexcept;
    workDir& operator=(workDir&& other) noexcept;
    workDir(const workDir&) = delete;
    workDir& operator=(const workDir&) = delete;
    ~workDir();

    const std::string& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Renames the folder, flushed to the disk, to target unless something
    // is there already: true, and from then on the folder is no longer
    // ours; false when target is taken.
    outcome<bool> moveTo(const std::string& target);

private:
    workDir(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    // Makes, locks and marks the folder, not yet held.
    static outcome<workDir> create(const std::string& folder, std::string_view prefix, mode_t mode);
    void remove();
    std::string path_;
    int fd_ = -1;  // holds the lock
};

// Removes every folder this process holds, once those being made or moved
// right now are in place, and refuses to make or move any later: for the
// program's end.
void removeHeldFolders();

// For tests: stall runs in every moveTo between the flush and the rename,
// as a slow disk would keep it there; nullptr for none.
void stallMovesForTests(void (*stall)());

// Removes what an earlier run left behind when it ended without cleaning
// up: our work folders in the temporary folder and our staging folders in
// outDir that no live process holds.
void removeLeftovers(const std::string& outDir);

// Removes the staging folders in folder that no live process holds, and
// with each whatever its save had placed in folder by its journal.
void removeStaleStages(const std::string& folder);

} // namespace tarvelo
