/*
 * Wraps what the program asks of Linux: random bytes, the user's folders, paths, programs on PATH,
 * the open file limit and termination signals. The folder lookups read the environment through env
 * at each call and give "" when they find nothing usable, which callers must check; tempDir falls
 * back to "/tmp" instead. joinPath tidies the paths that the other helpers build. onTermination
 * has to run before other threads start.
 */
#include "base/platform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tarvelo {

// getrandom may return fewer bytes than asked for, so the loop continues until the buffer is full.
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

// Gives 2n characters, the high half of each byte first: 0xA7 becomes "a7".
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

// A relative XDG_DATA_HOME is ignored in favour of the default under the home folder.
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

std::string runtimeDir() {
    std::string d = env("XDG_RUNTIME_DIR");
    return !d.empty() && d[0] == '/' ? d : "";
}

// Drops empty and "." parts but keeps "..": "/a/" and "./b//c" give "/a/b/c". An empty a or b adds
// no slash, so joining "" with "b" stays relative.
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
    // The first line with the key decides; an unusable value there gives "" rather than a further
    // search.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) {
            if (home.empty()) return "";
            // Skips the five characters of "$HOME": with a home of "/home/u", "$HOME/Documents"
            // becomes "/home/u/Documents".
            v = home + v.substr(5);
        }
        if (v.empty() || v[0] != '/') return "";
        // Joining with "" only tidies the path, for instance by dropping a trailing slash.
        return joinPath(v, "");
    }
    return "";
}

std::string fileURL(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = path.empty() || path[0] != '/' ? "file:///" : "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::vector<std::string> pathFolders(const std::string& pathVar) {
    std::vector<std::string> dirs;
    for (size_t i = 0; i <= pathVar.size();) {
        size_t j = pathVar.find(':', i);
        if (j == std::string::npos) j = pathVar.size();
        // Empty and relative entries are left out, so a program is never looked up relative to the
        // current folder.
        if (std::string dir = pathVar.substr(i, j - i); !dir.empty() && dir[0] == '/') dirs.push_back(dir);
        i = j + 1;
    }
    return dirs;
}

bool isExecutable(const std::string& path) {
    struct stat st;
    // The regular file test matters because folders usually pass X_OK too.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return "";
    for (const auto& dir : pathFolders(env("PATH")))
        if (std::string file = joinPath(dir, name); isExecutable(file)) return file;
    return "";
}

// Raises the soft limit to the hard one, which needs no privilege; a failure leaves the limit as
// it was.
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
    // Threads inherit this mask when they are created. One started earlier would still have the
    // signals unblocked, and a signal delivered there would end the process without the clean-up.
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
        // With the default action back and the signal unblocked in this thread, raise ends the
        // process as killed by that signal, which is what a parent process then sees.
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        // Reached only if raise didn't end the process; SIGTERM, 15, then gives status 143.
        _exit(128 + sig);
    }).detach();
}

} // namespace tarvelo
