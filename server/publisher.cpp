#include "server/publisher.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pdftools/pdfio.h"
#include "server/intake.h"
#include "server/reply.h"

nlohmann::ordered_json result::json() const {
    nlohmann::ordered_json j;
    j["files"] = files.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(files);
    j["dir"] = dir;
    if (!note.empty()) j["note"] = note;
    return j;
}

void replyResult(httplib::Response& w, const result& r) { jsonOut(w, r.json()); }

error saveErr(const std::string& folder, const error& e) {
    return error::wrap("couldn't save to " + folder +
                           ". Check that the folder exists, you can write to it and the disk isn't full. (",
                       e, ")");
}

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// How often add looks for another free name when its choice was taken
// between the search and the move.
constexpr int nameRetries = 5;

} // namespace

outcome<> publisher::add(const std::string& produced, const std::string& target) {
    const std::string name = fileOf(target);
    struct stat st {};
    if (::stat(produced.c_str(), &st) != 0) return fail("the converter produced no output for " + name);
    if (st.st_size == 0) return fail("the converter produced an empty file for " + name);
    std::string ext = extOf(name);
    if (ext.size() == 4 && strcasecmp(ext.c_str(), ".pdf") == 0) {
        auto pages = countPages(produced);
        if (!pages || *pages < 1) return fail("the result for " + name + " didn't pass a PDF check, so it wasn't saved");
    }
    const std::string folder = folderOf(target);
    std::string to = target;
    for (int attempt = 0;; ++attempt) {
        auto moved = moveNoReplace(produced, to);
        if (!moved) return fail(saveErr(folder, moved.error()));
        if (*moved) break;
        if (attempt == nameRetries) return fail(saveErr(folder, sysError(EEXIST)));
        to = uniquePath(folder, name);
    }
    files.push_back(to);
    return {};
}

outcome<> publisher::mkdir(const std::string& folder) {
    std::string parent = folderOf(folder);
    if (auto up = makeFolders(parent); !up) return fail(saveErr(folder, up.error()));
    // Only a folder made here is ours to remove again.
    if (::mkdir(folder.c_str(), 0755) != 0) return fail(saveErr(folder, sysError(errno)));
    dirs.push_back(folder);
    return {};
}

void publisher::rollback() {
    for (const auto& f : files) ::unlink(f.c_str());
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) ::rmdir(d->c_str());
    files.clear();
    dirs.clear();
}
