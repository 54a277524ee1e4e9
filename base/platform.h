// The operating-system services the program needs, one small function each,
// so that another platform's version can sit beside these.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// Fills buf with n bytes from the kernel's cryptographic random source.
outcome<> randomBytes(void* buf, size_t n);

// n random bytes as 2n lowercase hexadecimal digits, high nibble first.
outcome<std::string> randomHex(size_t n);

// The user's documents folder, or "" when it can't be determined.
std::string documentsDir();

// The user's home folder, or "".
std::string homeDir();

// $XDG_DATA_HOME, else ~/.local/share.
std::string dataHome();

// The system's temporary folder: $TMPDIR, else /tmp.
std::string tempDir();

// $XDG_RUNTIME_DIR, the user's own folder for files of running programs,
// when it is set to an absolute path; else "".
std::string runtimeDir();

// Joins two path parts with one separator and drops "." elements and
// doubled separators.
std::string joinPath(const std::string& a, const std::string& b);

// "file://" and the path as a URL path, every byte but the unreserved ones
// and "/" percent-encoded, so that the URL also goes safely into quoted
// argument text.
std::string fileURL(const std::string& path);

// The absolute folders of a $PATH value, in order: an empty or relative
// element would search wherever the program happens to run.
std::vector<std::string> pathFolders(const std::string& pathVar);

// A regular file that we may execute.
bool isExecutable(const std::string& path);

// The full path of an executable file called name in a $PATH folder, or "".
std::string findOnPath(const std::string& name);

// Lifts the soft limit on open files to the hard limit: a merge keeps every
// input open until the result is written, and a form may hold 1000 files.
void raiseOpenFileLimit();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and the threads
// it starts from then on, and starts a thread that, when one of them
// arrives, runs cleanUp and ends the program as that signal would. Call it
// before any other thread starts.
void onTermination(std::function<void()> cleanUp);

} // namespace tarvelo
