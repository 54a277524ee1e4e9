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
#include "base/journal.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/workqueue.h"

namespace tarvelo {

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
    if (auto ok = checkProduced(produced, fileOf(target), countPages_); !ok) return ok;
    return put(produced, target);
}

outcome<> publisher::addAll(const std::vector<std::pair<std::string, std::string>>& results) {
    std::vector<outcome<>> checked(results.size());
    onEveryCore(results.size(), [&](size_t i) {
        const auto& [produced, target] = results[i];
        checked[i] = checkProduced(produced, fileOf(target), countPages_);
        return static_cast<bool>(checked[i]);
    });
    for (size_t i = 0; i < results.size(); ++i) {
        if (!checked[i]) return checked[i];
        if (auto ok = put(results[i].first, results[i].second); !ok) return ok;
    }
    return {};
}

outcome<> publisher::put(const std::string& produced, const std::string& target) {
    const std::string name = fileOf(target);
    const std::string folder = folderOf(target);
    for (size_t i = 0; i < staged_.size(); ++i) {
        if (dirs[i] != folder) continue;
        auto to = placeFree(produced, staged_[i].stage.file(fitName(name)), folder);
        if (!to) return fail(to.error());
        files.push_back(folder + "/" + fileOf(*to));
        folderOfFile_.push_back(static_cast<int>(i));
        return {};
    }
    auto l = looseFor(folder);
    if (!l) return fail(l.error());
    // Numbered in the stage: the names are chosen on commit.
    const std::string waiting = (*l)->stage.file(std::to_string(files.size()));
    if (auto moved = moveFile(produced, waiting); !moved) return fail(saveErr(folder, moved.error()));
    (*l)->waiting.emplace_back(files.size(), waiting);
    files.push_back(target);
    folderOfFile_.push_back(-1);
    return {};
}

outcome<publisher::loose*> publisher::looseFor(const std::string& folder) {
    for (auto& l : loose_)
        if (l.folder == folder) return &l;
    if (auto up = makeFolders(folder); !up) return fail(saveErr(folder, up.error()));
    // What an unfinished save left here goes before this one adds to it.
    removeStaleStages(folder);
    auto stage = workDir::makeIn(folder, stagePrefix, 0700);
    if (!stage) return fail(saveErr(folder, stage.error()));
    loose_.push_back({folder, std::move(*stage), {}});
    return &loose_.back();
}

outcome<> publisher::placeLoose(loose& l) {
    // The files reach the disk before the journal that names them, and the
    // journal before the first of them moves.
    if (auto flushed = flushFiles(l.stage.path()); !flushed) return fail(saveErr(l.folder, flushed.error()));
    std::vector<std::string> paths;
    for (const auto& [i, path] : l.waiting) paths.push_back(path);
    const std::string journal = l.stage.file(std::string(journalName));
    if (auto j = writeJournal(journal, paths); !j) return fail(saveErr(l.folder, j.error()));
    for (const auto& [i, path] : l.waiting) {
        auto to = placeFree(path, files[i], l.folder);
        if (!to) return fail(to.error());
        files[i] = *to;
        placed_.push_back(*to);
    }
    // Once the moves are on the disk, the save is done and nothing may
    // undo it.
    if (auto synced = syncFolder(l.folder); !synced) return fail(saveErr(l.folder, synced.error()));
    if (::unlink(journal.c_str()) != 0) return fail(saveErr(l.folder, sysError(errno)));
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
    for (auto& l : loose_)
        if (auto ok = placeLoose(l); !ok) return ok;
    staged_.clear();
    loose_.clear();
    committed_ = true;
    return {};
}

} // namespace tarvelo
