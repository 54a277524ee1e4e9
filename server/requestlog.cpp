#include "server/requestlog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace tarvelo {

void logRequest(const request& r, const response& w) {
    static const bool on = [] {
        const char* v = std::getenv("TARVELO_LOG");
        return v && *v;
    }();
    if (!on) return;
    // The path alone: the page's address carries the access token in its
    // query, and the log must never show it.
    std::string line = localStamp() + " " + r.method + " " + r.path + " " + std::to_string(w.status);
    if (!w.note.empty()) line += ": " + w.note;
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace tarvelo
