#include <filesystem>

#include "base/desktop.h"
#include "server/config.h"
#include "server/reply.h"
#include "tools/desktop.h"

namespace tarvelo {

outcome<reply> handleOpen(const request& r) {
    std::string path = r.param("path");
    if (path.empty()) {
        // TARVELO_OUT_DIR may be relative; it means relative to where we run.
        std::error_code ec;
        path = std::filesystem::absolute(defaultDir, ec).string();
    }
    if (auto ok = openPath(path, r.param("select") == "1"); !ok) return ok.error();
    return reply{{"ok", true}};
}

} // namespace tarvelo
