/*
 * Fetches random bytes, works out the user's folders, starts programs and raises the open-file
 * limit. An unset variable reads as "", the same as an empty one, and most folder lookups test for
 * that to choose a fallback. Paths built from parts go through joinPath, which tidies the text
 * without looking at the disk.
 */
#include "app/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "server/text.h"

extern char** environ;

outcome<> randomBytes(void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        // getrandom may give fewer bytes than asked, or be interrupted by a signal before giving
        // any, so the loop carries on from where it stands until n reaches zero.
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

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string homeDir() { return env("HOME"); }

std::string dataHome() {
    std::string d = env("XDG_DATA_HOME");
    if (!d.empty() && d[0] == '/') return d;
    std::string home = homeDir();
    // Without this test joinPath would turn an empty home into the relative path ".local/share",
    // read from wherever the program was started.
    return home.empty() ? "" : joinPath(home, ".local/share");
}

std::string tempDir() {
    std::string t = env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string joinPath(const std::string& a, const std::string& b) {
    // An empty side adds no separator, so a relative b stays relative. "/a//b/" and "./c" join as
    // "/a//b//./c", and the loop keeps only a, b and c: "/a/b/c". A ".." part is kept as it is.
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
        // The first line with the key decides: a value that isn't absolute ends the search with
        // "", and defaultOutDir then uses Documents under the home folder.
        if (v.empty() || v[0] != '/') return "";
        return joinPath(v, "");
    }
    return "";
}

outcome<> startDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null; the other pointers borrow argv's
    // strings, which outlive the call.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session has no controlling terminal, so Ctrl-C in the terminal that started us doesn't
    // reach the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) return fail("exec: " + quote(argv[0]) + ": " + std::strerror(rc));
    // Reap it in the background so it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

void raiseOpenFileLimit() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}
