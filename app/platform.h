// The operating-system services the program needs, one small function each,
// so that another platform's version can sit beside these.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/error.h"

// Fills buf with n bytes from the kernel's cryptographic random source.
outcome<> randomBytes(void* buf, size_t n);

// The user's documents folder, or "" when it can't be determined.
std::string documentsDir();

// The user's home folder, or "".
std::string homeDir();

// $XDG_DATA_HOME, else ~/.local/share.
std::string dataHome();

// The system's temporary folder: $TMPDIR, else /tmp.
std::string tempDir();

// Joins two path parts with one separator and drops "." elements and
// doubled separators.
std::string joinPath(const std::string& a, const std::string& b);

// Starts argv[0] with these arguments, without a shell, detached from us:
// no terminal, stdin from /dev/null, its own process group, not waited for.
outcome<> startDetached(const std::vector<std::string>& argv);

// Lifts the soft limit on open files to the hard limit: a merge keeps every
// input open until the result is written, and a form may hold 1000 files.
void raiseOpenFileLimit();
