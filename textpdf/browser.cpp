/*
 * Searches folders for an executable with one of a fixed list of browser names, and returns its
 * path without starting it.
 */
#include "textpdf/browser.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/platform.h"

namespace tarvelo {

namespace {

const char* const names[] = {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                             "google-chrome-stable", "chromium", "chromium-browser"};

} // namespace

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string findBrowserIn(const std::string& pathVar, const std::vector<std::string>& folders) {
    // Names are the outer loop, so their order outranks folder order within a group: google-chrome
    // in the last PATH folder beats chromium in the first. The given folders count only when PATH
    // has none.
    for (const auto& dirs : {pathFolders(pathVar), folders})
        for (const char* name : names)
            for (const auto& dir : dirs)
                if (std::string p = joinPath(dir, name); isExecutable(p)) return p;
    return "";
}

std::string findBrowser() {
    const char* path = std::getenv("PATH");
    return findBrowserIn(path ? path : "",
                         {"/usr/bin", "/opt/google/chrome", "/opt/microsoft/msedge", "/snap/bin"});
}

} // namespace tarvelo
