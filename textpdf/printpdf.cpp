// Runs the headless browser with no terminal, in its own process group so
// that a hung browser goes away with all its helper processes.
#include "textpdf/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include "base/readfile.h"
#include "base/units.h"

extern char** environ;

namespace {

using clock_ = std::chrono::steady_clock;

constexpr auto printLimit = std::chrono::seconds(180);
constexpr size_t keepOutput = 64 * KiB;

std::string trimmedTail(std::string s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && white(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && white(s[start])) ++start;
    s.erase(0, start);
    if (s.size() > 300) s.erase(0, s.size() - 300);
    return s;
}

struct child {
    pid_t pid = -1;
    int out = -1;   // read end of its stdout and stderr
};

outcome<child> spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child c;
    int rc = posix_spawn(&c.pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return fail("fork/exec " + args[0] + ": " + std::strerror(rc));
    }
    c.out = fds[0];
    return c;
}

std::string exitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal: ") + strsignal(WTERMSIG(status));
    return "exit status unknown";
}

} // namespace

outcome<> printToPDF(const convCtx& ctx, const std::string& browser, const std::string& page,
                     const std::string& out, const std::string& profile) {
    auto deadline = std::min(ctx.deadline(), clock_::now() + printLimit);
    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--disable-sync",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--user-data-dir=" + profile,
                                     "--no-pdf-header-footer",
                                     "--print-to-pdf-no-header",
                                     "--print-to-pdf=" + out,
                                     fileURL(page)};
    // Chromium refuses to start as root without this.
    if (geteuid() == 0) args.insert(args.end() - 1, "--no-sandbox");
    auto c = spawn(args);
    if (!c) return fail(error::wrap("the print engine failed: ", c.error()));

    std::string output;
    bool timedOut = false, open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p{c->out, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(c->out, buf, sizeof buf);
                if (n > 0) {
                    output.append(buf, static_cast<size_t>(n));
                    if (output.size() > 2 * keepOutput) output.erase(0, output.size() - keepOutput);
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            usleep(100 * 1000);
        }
        if (waitpid(c->pid, &status, WNOHANG) == c->pid) break;
        if (clock_::now() >= deadline || ctx.done()) {
            kill(-c->pid, SIGKILL);
            waitpid(c->pid, &status, 0);
            timedOut = true;
            break;
        }
    }
    // Helpers the browser left behind would keep writing into a work
    // folder that is about to go.
    kill(-c->pid, SIGKILL);
    for (pollfd p{c->out, POLLIN, 0}; open && poll(&p, 1, 0) > 0;) {
        char buf[4096];
        ssize_t n = read(c->out, buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(c->out);

    if (timedOut || clock_::now() >= deadline || ctx.done()) return fail("the print engine took too long");
    if (fileSize(out) > 0) return {};
    std::string cause = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "no PDF was produced" : exitText(status);
    return fail("the print engine failed: " + cause + " " + trimmedTail(output));
}
