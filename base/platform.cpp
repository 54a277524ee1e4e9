#include "base/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/text.h"

extern char** environ;

outcome<> randomBytes(void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("getrandom: ") + std::strerror(errno));
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return {};
}

outcome<std::string> randomHex(size_t n) {
    std::vector<unsigned char> bytes(n);
    if (auto ok = randomBytes(bytes.data(), n); !ok) return fail(ok.error());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string homeDir() { return env("HOME"); }

std::string dataHome() {
    std::string d = env("XDG_DATA_HOME");
    if (!d.empty() && d[0] == '/') return d;
    std::string home = homeDir();
    return home.empty() ? "" : joinPath(home, ".local/share");
}

std::string tempDir() {
    std::string t = env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string joinPath(const std::string& a, const std::string& b) {
    std::string joined = a.empty() ? b : (b.empty() ? a : a + "/" + b);
    std::string out;
    bool absolute = !joined.empty() && joined[0] == '/';
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty() || absolute) out += '/';
            out += part;
        }
        i = j + 1;
    }
    if (out.empty()) return absolute ? "/" : ".";
    return out;
}

// The XDG documents folder from user-dirs.dirs: a line
// XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
std::string documentsDir() {
    std::string config = env("XDG_CONFIG_HOME");
    std::string home = homeDir();
    if (config.empty() || config[0] != '/') {
        if (home.empty()) return "";
        config = joinPath(home, ".config");
    }
    std::ifstream in(joinPath(config, "user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) {
            if (home.empty()) return "";
            v = home + v.substr(5);
        }
        if (v.empty() || v[0] != '/') return "";
        return joinPath(v, "");
    }
    return "";
}

std::string findOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return "";
    std::string path = env("PATH");
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string dir = path.substr(i, j - i);
        i = j + 1;
        if (dir.empty()) continue;  // the current folder is never searched
        std::string file = joinPath(dir, name);
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
    }
    return "";
}

namespace {

// Starts argv with no terminal: stdin and stderr on /dev/null, stdout on
// out (or /dev/null when out < 0), in a session and process group of its own.
outcome<pid_t> spawn(const std::vector<std::string>& argv, int out) {
    if (argv.empty() || argv[0].empty()) return fail("exec: no program given");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The termination signals are blocked in our threads for the signal
    // thread; a child gets them as usual.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("exec: " + quote(argv[0]) + ": " + std::strerror(rc));
    return pid;
}

} // namespace

outcome<> startDetached(const std::vector<std::string>& argv) {
    auto pid = spawn(argv, -1);
    if (!pid) return fail(pid.error());
    // Reap it in the background so it leaves no zombie.
    std::thread([pid = *pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

std::string finished::status() const {
    if (signal == 0) return "exit status " + std::to_string(code);
    std::string name = strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
}

outcome<finished> runProgram(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec, so that children started meanwhile by other threads
    // don't hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    auto pid = spawn(argv, fds[1]);
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return fail(pid.error());
    }
    finished f;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        f.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(st)) f.signal = WTERMSIG(st);
    else f.code = WEXITSTATUS(st);
    return f;
}

void raiseOpenFileLimit() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

void onTermination(std::function<void()> cleanUp) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Waited for on a thread of its own, so the clean-up may take locks and
    // allocate as any code does.
    std::thread([set, cleanUp = std::move(cleanUp)] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        cleanUp();
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::signal(sig, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        _exit(128 + sig);
    }).detach();
}
