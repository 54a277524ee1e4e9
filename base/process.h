// Child processes: started without a shell and without a terminal, each in
// a session and process group of its own, so that one kill ends it with
// every helper it started.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// What to start and how long to let it run.
struct processPlan {
    explicit processPlan(std::vector<std::string> args) : argv(std::move(args)) {}

    std::vector<std::string> argv;  // argv[0] is looked up on $PATH when it has no "/"
    std::vector<std::string> env;   // "NAME=value" entries set over our own environment
    int input = -1;                 // its stdin (read from where the file stands), else /dev/null
    enum { none, stdoutOnly, stdoutAndStderr } capture = none;
    size_t keep = SIZE_MAX;         // only this much of the end of the output is kept
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> stop;     // polled; true ends it as the deadline does
};

// How a child finished, and what it wrote.
struct finished {
    int code = 0;          // exit status, when it exited
    int signal = 0;        // the signal that ended it, else 0
    bool cutShort = false; // killed at the deadline or when stop said so
    std::string out;

    bool ok() const { return !cutShort && signal == 0 && code == 0; }
    // "exit status 2" or "signal: killed".
    std::string status() const;
};

// Runs the program and waits for it. When it ends, or at the deadline,
// its whole process group is killed and it is reaped, so nothing it
// started outlives it. Fails only when it can't be started.
outcome<finished> runProcess(const processPlan& plan);

// A child that runs beside us until we stop it, started as runProcess
// starts one (plan's deadline and stop are not watched): stop, or the
// value going, kills its whole process group and reaps it.
class childProcess {
public:
    static outcome<childProcess> start(const processPlan& plan);
    childProcess(childProcess&& other) noexcept;
    childProcess& operator=(childProcess&& other) noexcept;
    childProcess(const childProcess&) = delete;
    childProcess& operator=(const childProcess&) = delete;
    ~childProcess() { stop(); }

    // It has not ended yet.
    bool running() const;
    int pid() const { return pid_; }
    void stop();

private:
    explicit childProcess(int pid) : pid_(pid) {}
    int pid_ = -1;
};

// Starts argv[0] detached from us: no terminal, standard streams on
// /dev/null, its own process group, never killed; reaped by a later call,
// or by the system once we have ended. With watch, waits up to that long
// for it to end: one that ends with a failure within it fails the call,
// as launchers that find nothing to launch do.
outcome<> startDetached(const std::vector<std::string>& argv, std::chrono::milliseconds watch = {});

} // namespace tarvelo
