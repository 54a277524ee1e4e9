#include "base/journal.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <cerrno>

#include "base/filewriter.h"

namespace tarvelo {

namespace {

// Device and inode, which a rename keeps, with the size and the time of
// the last write, so that a file made later under a reused inode number
// is not taken for ours.
using identity = std::array<long long, 5>;

identity identityOf(const struct stat& st) {
    return {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

} // namespace

outcome<> writeJournal(const std::string& path, const std::vector<std::string>& files) {
    std::string text;
    for (const auto& f : files) {
        struct stat st {};
        if (::lstat(f.c_str(), &st) != 0) return fail(sysError(errno));
        for (long long v : identityOf(st)) text += std::to_string(v) + " ";
        text.back() = '\n';
    }
    auto w = fileWriter::create(path);
    if (!w) return fail(w.error());
    if (auto ok = w->write(text.data(), text.size()); !ok) return ok;
    return w->commit();
}

void undoJournal(const std::string& path, const std::string& folder) {
    std::ifstream in(path);
    std::set<identity> ours;
    for (identity id; in >> id[0] >> id[1] >> id[2] >> id[3] >> id[4];) ours.insert(id);
    if (ours.empty()) return;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && ours.contains(identityOf(st)))
            std::filesystem::remove(e.path(), ec);
    }
}

} // namespace tarvelo
