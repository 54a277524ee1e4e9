#include <sys/stat.h>

#include "base/folders.h"
#include "server/config.h"
#include "server/intake.h"

namespace tarvelo {

std::string validDir(const std::string& dir) {
    struct stat st {};
    // A relative path would be taken from wherever the program was started.
    if (dir.starts_with('/') && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    (void)makeFolders(defaultDir);
    return defaultDir;
}

std::string targetDir(const uploads& u) { return validDir(u.field("outDir")); }

} // namespace tarvelo
