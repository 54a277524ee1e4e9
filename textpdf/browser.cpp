#include "textpdf/browser.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/platform.h"

namespace {

const char* const names[] = {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                             "google-chrome-stable", "chromium", "chromium-browser"};

bool executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

} // namespace

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string findBrowserIn(const std::string& pathVar, const std::vector<std::string>& folders) {
    std::vector<std::string> onPath;
    for (size_t start = 0; start <= pathVar.size();) {
        size_t end = pathVar.find(':', start);
        if (end == std::string::npos) end = pathVar.size();
        // An empty element means the current folder; a browser found there
        // is not one the user installed, so skip it.
        if (std::string dir = pathVar.substr(start, end - start); !dir.empty() && dir[0] == '/')
            onPath.push_back(dir);
        start = end + 1;
    }
    for (const auto& dirs : {onPath, folders})
        for (const char* name : names)
            for (const auto& dir : dirs)
                if (std::string p = joinPath(dir, name); executable(p)) return p;
    return "";
}

std::string findBrowser() {
    const char* path = std::getenv("PATH");
    return findBrowserIn(path ? path : "",
                         {"/usr/bin", "/opt/google/chrome", "/opt/microsoft/msedge", "/snap/bin"});
}

std::string fileURL(const std::string& path) {
    // Backslashes count as separators, so a leading one needs no "/" before it.
    std::string p = path.empty() || (path[0] != '/' && path[0] != '\\') ? "/" : "";
    p += path;
    for (char& c : p)
        if (c == '\\') c = '/';
    static const std::string keep = "-_.~$&+,/:;=@";
    std::string url = "file://";
    for (unsigned char c : p) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || keep.find(static_cast<char>(c)) != std::string::npos) {
            url += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}
