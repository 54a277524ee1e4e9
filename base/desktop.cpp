#include "base/desktop.h"

#include <vector>

#include "base/folders.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/text.h"

namespace tarvelo {

namespace {

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool validUTF8(const std::string& s) {
    for (size_t i = 0; i < s.size();)
        if (nextRune(s, i) == badRune) return false;
    return true;
}

// Only absolute paths: anything else would be read relative to wherever the
// program was started, or as an option ("-x") by the program it goes to.
// Control characters have no business in a folder the user picked, and
// some openers treat line ends specially.
outcome<> checkPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return fail(quote(path) + " is not an absolute path");
    if (hasControl(path)) return fail(quote(path) + " holds a control character");
    return {};
}

// Asks the file manager over D-Bus to show the file selected; false when
// none answers.
bool showItem(const std::string& path) {
    std::string gdbus = findOnPath("gdbus");
    if (gdbus.empty()) return false;
    // The URL is percent-encoded, so it can't break out of the quoted
    // D-Bus argument text.
    auto r = runProcess(processPlan({gdbus, "call", "--session", "--timeout", "10",
                                     "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1",
                                     "--method", "org.freedesktop.FileManager1.ShowItems",
                                     "['" + fileURL(path) + "']", "''"}));
    return r && r->ok();
}

} // namespace

outcome<> openPath(const std::string& path, bool select) {
    if (auto ok = checkPath(path); !ok) return ok;
    if (select && showItem(path)) return {};
    // A desktop without a file manager makes xdg-open give up at once.
    auto started = startDetached({"xdg-open", select ? folderOf(path) : path}, std::chrono::seconds(3));
    if (!started) return error::wrap("no file manager could show it (", started.error(), ")");
    return {};
}

outcome<std::string> chooseFolder() {
    const std::string title = "Choose where Tarvelo saves files";
    std::string name = "zenity";
    std::string exe = findOnPath(name);
    std::vector<std::string> argv = {exe, "--file-selection", "--directory", "--title=" + title};
    if (exe.empty()) {
        name = "kdialog";
        exe = findOnPath(name);
        argv = {exe, "--title", title, "--getexistingdirectory"};
    }
    if (exe.empty()) return fail("no folder picker is installed (install zenity)");

    processPlan picker(argv);
    picker.capture = processPlan::stdoutOnly;
    auto r = runProcess(picker);
    if (!r) return fail(r.error());
    // Both pickers end with status 1 when the user cancels.
    if (r->signal == 0 && r->code == 1) return std::string();
    if (!r->ok()) return fail("the folder picker (" + name + ") failed: " + r->status());

    std::string dir = r->out;
    size_t first = dir.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    dir = dir.substr(first, dir.find_last_not_of(" \t\r\n") - first + 1);
    if (!validUTF8(dir) || !checkPath(dir))
        return fail("the folder picker (" + name + ") gave no usable folder: " + quote(dir));
    return dir;
}

} // namespace tarvelo
