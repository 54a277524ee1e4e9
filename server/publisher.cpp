#include "server/publisher.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/filewriter.h"
#include "base/folders.h"
#include "base/names.h"
#include "base/placefile.h"

nlohmann::ordered_json result::json() const {
    nlohmann::ordered_json j;
    j["files"] = files.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(files);
    j["dir"] = dir;
    if (!note.empty()) j["note"] = note;
    return j;
}

error saveErr(const std::string& folder, const error& e) {
    return error::wrap("couldn't save to " + folder +
                           ". Check that the folder exists, you can write to it and the disk isn't full. (",
                       e, ")");
}

namespace {

// How often a save looks for another free name when its choice was taken
// between the search and the move. Each round of a race places at least
// one of the racing saves, so this covers far more saves racing for one
// name than the worker pool can run at once.
constexpr int nameRetries = 64;

// The produced file is there, not empty and, for a PDF, has pages. A
// converter that ran out of room leaves a short or empty file, so then the
// full disk is what the user is told.
outcome<> checkProduced(const std::string& produced, const std::string& name, const pageCounter& countPages) {
    struct stat st {};
    std::string problem;
    std::string ext = extOf(name);
    if (::stat(produced.c_str(), &st) != 0) problem = "the converter produced no output for " + name;
    else if (st.st_size == 0) problem = "the converter produced an empty file for " + name;
    else if (ext.size() == 4 && strcasecmp(ext.c_str(), ".pdf") == 0) {
        auto pages = countPages(produced);
        if (!pages || *pages < 1) problem = "the result for " + name + " didn't pass a PDF check, so it wasn't saved";
    }
    if (problem.empty()) return {};
    if (diskFull(produced)) return fail(error::wrap("couldn't make " + name + ": ", diskFullErr(produced)));
    return fail(problem);
}

// Moves produced to target or, when that is taken, the next free name in
// its folder; returns where it went. A failure names shown, the folder the
// user knows, rather than a staging folder.
outcome<std::string> placeFree(const std::string& produced, const std::string& target, const std::string& shown) {
    const std::string folder = folderOf(target);
    std::string to = target;
    for (int attempt = 0;; ++attempt) {
        auto moved = moveNoReplace(produced, to);
        if (!moved) return fail(saveErr(shown, moved.error()));
        if (*moved) return to;
        if (attempt == nameRetries) return fail(saveErr(shown, sysError(EEXIST)));
        to = uniquePath(folder, fileOf(target));
    }
}

} // namespace

publisher::~publisher() {
    if (committed_) return;
    std::error_code ec;
    for (auto p = placed_.rbegin(); p != placed_.rend(); ++p) std::filesystem::remove_all(*p, ec);
    // The staging folders go with their owners.
}

outcome<> publisher::add(const std::string& produced, const std::string& target) {
    const std::string name = fileOf(target);
    if (auto ok = checkProduced(produced, name, countPages_); !ok) return ok;
    const std::string folder = folderOf(target);
    for (size_t i = 0; i < staged_.size(); ++i) {
        if (dirs[i] != folder) continue;
        auto to = placeFree(produced, staged_[i].stage.file(fitName(name)), folder);
        if (!to) return fail(to.error());
        files.push_back(folder + "/" + fileOf(*to));
        folderOfFile_.push_back(static_cast<int>(i));
        return {};
    }
    auto to = placeFree(produced, target, folder);
    if (!to) return fail(to.error());
    files.push_back(*to);
    folderOfFile_.push_back(-1);
    placed_.push_back(*to);
    return {};
}

outcome<std::string> publisher::mkdir(const std::string& parent, const std::string& asked) {
    const std::string name = fitName(asked);
    if (auto up = makeFolders(parent); !up) return fail(saveErr(parent + "/" + name, up.error()));
    auto stage = workDir::makeIn(parent, stagePrefix, 0755);
    if (!stage) return fail(saveErr(parent + "/" + name, stage.error()));
    // The first name free in the folder and in this save.
    std::string folder;
    for (int n = 1;; ++n) {
        folder = parent + "/" + (n == 1 ? name : numberedName(name, n));
        struct stat st {};
        if (std::ranges::find(dirs, folder) == dirs.end() && ::lstat(folder.c_str(), &st) != 0) break;
    }
    staged_.push_back({parent, name, std::move(*stage)});
    dirs.push_back(folder);
    return folder;
}

outcome<> publisher::commit() {
    // The page cancelled and closed the request: save none of it.
    if (gone_ && gone_()) return fail("the request was cancelled, so nothing was saved");
    for (size_t i = 0; i < staged_.size(); ++i) {
        const std::string asked = dirs[i];
        // Its files may come unflushed, many of them: one flush for all.
        if (auto flushed = flushFiles(staged_[i].stage.path()); !flushed) return fail(saveErr(asked, flushed.error()));
        std::string to = asked;
        for (int attempt = 0;; ++attempt) {
            auto moved = staged_[i].stage.moveTo(to);
            if (!moved) return fail(saveErr(asked, moved.error()));
            if (*moved) break;
            if (attempt == nameRetries) return fail(saveErr(asked, sysError(EEXIST)));
            to = uniquePath(staged_[i].parent, staged_[i].name);
        }
        placed_.push_back(to);
        dirs[i] = to;
        for (size_t f = 0; f < files.size(); ++f)
            if (folderOfFile_[f] == static_cast<int>(i)) files[f] = to + files[f].substr(asked.size());
    }
    staged_.clear();
    committed_ = true;
    return {};
}
