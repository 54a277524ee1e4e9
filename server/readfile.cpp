/*
 * Reads a whole file into memory byte for byte; a failed open or read becomes an error naming the
 * path.
 */
#include <cerrno>
#include <fstream>
#include <sstream>

#include "server/intake.h"

outcome<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error::wrap("open " + path + ": ", sysError(errno)));
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return fail(error::wrap("read " + path + ": ", sysError(errno)));
    return std::move(s).str();
}
