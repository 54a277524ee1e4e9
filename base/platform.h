// The operating-system services the program needs, one small function each,
// so that another platform's version can sit beside these.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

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

// Joins two path parts with one separator and drops "." elements and
// doubled separators.
std::string joinPath(const std::string& a, const std::string& b);

// The full path of an executable file called name in a $PATH folder, or "".
std::string findOnPath(const std::string& name);

// Starts argv[0] with these arguments, without a shell, detached from us:
// no terminal (standard streams on /dev/null), its own process group, not
// waited for.
outcome<> startDetached(const std::vector<std::string>& argv);

// How a child that ran to its end finished, and what it wrote to stdout.
struct finished {
    int code = 0;    // exit status, when it exited
    int signal = 0;  // the signal that ended it, else 0
    std::string out;

    bool ok() const { return signal == 0 && code == 0; }
    // "exit status 2" or "signal: killed".
    std::string status() const;
};

// Runs argv[0] like startDetached but waits for it, collecting its stdout.
// Fails only when it can't be started.
outcome<finished> runProgram(const std::vector<std::string>& argv);

// Lifts the soft limit on open files to the hard limit: a merge keeps every
// input open until the result is written, and a form may hold 1000 files.
void raiseOpenFileLimit();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and the threads
// it starts from then on, and starts a thread that, when one of them
// arrives, runs cleanUp and ends the program as that signal would. Call it
// before any other thread starts.
void onTermination(std::function<void()> cleanUp);
