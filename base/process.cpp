#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/text.h"

extern char** environ;

namespace tarvelo {

namespace {

using clock_ = std::chrono::steady_clock;

// Starts argv with stdin from input (or /dev/null), stdout and stderr to
// out as asked (else /dev/null), in a new session, with no signal blocked:
// our threads block the termination signals for the signal thread.
outcome<pid_t> spawn(const processPlan& plan, int out) {
    const auto& argv = plan.argv;
    if (argv.empty() || argv[0].empty()) return fail("exec: no program given");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (plan.input >= 0) posix_spawn_file_actions_adddup2(&actions, plan.input, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (out >= 0 && plan.capture == processPlan::stdoutAndStderr) posix_spawn_file_actions_adddup2(&actions, out, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> envStore;
    std::vector<char*> env;
    if (!plan.env.empty()) {
        auto named = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (std::none_of(plan.env.begin(), plan.env.end(),
                             [&](const std::string& mine) { return named(mine) == named(entry); }))
                envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), plan.env.begin(), plan.env.end());
        for (auto& entry : envStore) env.push_back(entry.data());
        env.push_back(nullptr);
    }

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("exec: " + quote(argv[0]) + ": " + std::strerror(rc));
    return pid;
}

// Reads what is there; false once the pipe is at its end.
bool readSome(int fd, std::string& out, size_t keep) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    if (keep > 0) out.append(buf, static_cast<size_t>(n));
    // Trimmed in batches, not on every read.
    if (keep != SIZE_MAX && out.size() > 2 * keep) out.erase(0, out.size() - keep);
    return true;
}

// Whether the child has ended, leaving it unreaped: while it stays a
// zombie its process group can't be taken by another process.
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

} // namespace

std::string finished::status() const {
    if (signal == 0) return "exit status " + std::to_string(code);
    std::string name = strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
}

outcome<finished> runProcess(const processPlan& plan) {
    uniqueFd readEnd, writeEnd;
    if (plan.capture != processPlan::none) {
        int fds[2];
        // Close-on-exec, so that children started meanwhile by other
        // threads don't hold the pipe open.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }
    auto pid = spawn(plan, writeEnd.get());
    writeEnd.reset();
    if (!pid) return fail(pid.error());

    finished f;
    bool open = bool(readEnd);
    // Short programs are noticed soon, long ones polled less often.
    useconds_t nap = 1000;
    for (;;) {
        if (open) {
            pollfd p{readEnd.get(), POLLIN, 0};
            if (poll(&p, 1, 100) > 0) open = readSome(readEnd.get(), f.out, plan.keep);
        } else {
            usleep(nap);
            nap = std::min<useconds_t>(nap * 2, 100 * 1000);
        }
        if (ended(*pid)) break;
        if (clock_::now() >= plan.deadline || (plan.stop && plan.stop())) {
            f.cutShort = true;
            break;
        }
    }
    // Whatever it left running would go on writing into folders that are
    // about to go.
    kill(-*pid, SIGKILL);
    int st = 0;
    while (waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(st)) f.signal = WTERMSIG(st);
    else f.code = WEXITSTATUS(st);
    // The writers in its group are gone; take what is left in the pipe, a
    // bounded amount in case one that left the group goes on writing.
    pollfd p{readEnd.get(), POLLIN, 0};
    for (int n = 0; open && n < 256 && poll(&p, 1, 0) > 0; ++n) open = readSome(readEnd.get(), f.out, plan.keep);
    if (plan.keep != SIZE_MAX && f.out.size() > plan.keep) f.out.erase(0, f.out.size() - plan.keep);
    return f;
}

outcome<childProcess> childProcess::start(const processPlan& plan) {
    auto pid = spawn(plan, -1);
    if (!pid) return fail(pid.error());
    return childProcess(*pid);
}

childProcess::childProcess(childProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

childProcess& childProcess::operator=(childProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

bool childProcess::running() const { return pid_ > 0 && !ended(pid_); }

void childProcess::stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

outcome<> startDetached(const std::vector<std::string>& argv, std::chrono::milliseconds watch) {
    // Those started earlier are reaped here once they have ended; any
    // still running at our end go to the system's reaper.
    static std::mutex mu;
    static std::vector<pid_t> started;
    outcome<pid_t> pid = fail("not started");
    {
        std::lock_guard lock(mu);
        std::erase_if(started, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
        pid = spawn(processPlan(argv), -1);
        if (!pid) return fail(pid.error());
    }
    const auto until = clock_::now() + watch;
    for (;;) {
        int st = 0;
        if (waitpid(*pid, &st, WNOHANG) == *pid) {
            finished f;
            if (WIFSIGNALED(st)) f.signal = WTERMSIG(st);
            else f.code = WEXITSTATUS(st);
            if (f.ok()) return {};
            return fail(argv[0] + " failed: " + f.status());
        }
        if (clock_::now() >= until) break;
        usleep(20 * 1000);
    }
    std::lock_guard lock(mu);
    started.push_back(*pid);
    return {};
}

} // namespace tarvelo
