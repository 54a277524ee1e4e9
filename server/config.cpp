/*
 * Defines the values requests share and works out a fresh token and the default output folder.
 */
#include "server/config.h"

#include <cstdlib>

#include "base/platform.h"

namespace tarvelo {

std::string accessToken;
std::string defaultDir;

outcome<std::string> newToken() { return randomHex(16); }

std::string defaultOutDir() {
    const char* out = std::getenv("TARVELO_OUT_DIR");
    // A variable set to nothing counts as unset.
    if (out && *out) return out;
    std::string docs = documentsDir();
    if (docs.empty()) docs = joinPath(homeDir(), "Documents");
    return joinPath(docs, "Tarvelo");
}

} // namespace tarvelo
