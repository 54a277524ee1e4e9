/*
 * Reads a file into a string in blocks of 64 KiB.
 */
#include <cerrno>
#include <cstdio>

#include "pdftools/decoders.h"

outcome<std::string> readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(sysError(errno));
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // fread returns 0 at the end and on failure alike; ferror tells them apart.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return fail(sysError(EIO));
    return data;
}
