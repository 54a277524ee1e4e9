// The browser fallback. A browser keeps the address it was started with
// on its command line, where any local user can read it, so it is handed
// no address with the token: it opens a small page, readable by the user
// alone, that sends it on. That page goes once the page it leads to has
// loaded, or after a short while.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "app/window.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/timer.h"
#include "base/workdir.h"
#include "server/mux.h"

namespace tarvelo {

namespace {

// Long enough for a browser's cold start; the page's first call ends it
// sooner.
constexpr auto doorwayLife = std::chrono::seconds(20);

std::string doorwayPage(const std::string& address) {
    // The address is ours: digits, letters and ":/?=." only.
    return "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\"><title>Tarvelo</title>"
           "<script>location.replace(\"" + address + "\")</script>";
}

outcome<> writePrivate(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(sysError(errno));
    ssize_t n = ::write(fd, text.data(), text.size());
    int saved = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) return fail(n < 0 ? sysError(saved) : error("short write"));
    return {};
}

// The folder that holds the page: in the user's runtime folder where there
// is one, else in the temporary folder; mode 700 either way.
struct doorway {
    std::mutex mu;
    std::optional<workDir> dir;

    void close() {
        std::lock_guard lock(mu);
        dir.reset();
    }
};

outcome<std::string> openDoorway(doorway& d, const std::string& address) {
    const std::string runtime = runtimeDir();
    auto dir = runtime.empty() ? workDir::make(workPrefix) : workDir::makeIn(runtime, workPrefix, 0700);
    if (!dir) return fail(dir.error());
    const std::string page = dir->file("open.html");
    if (auto w = writePrivate(page, doorwayPage(address)); !w) return fail(w.error());
    d.dir.emplace(std::move(*dir));
    return page;
}

} // namespace

void openInBrowser(const std::string& address) {
    auto d = std::make_shared<doorway>();
    auto page = openDoorway(*d, address);
    if (!page) {
        std::fprintf(stderr, "couldn't hand the page to the browser: %s\n", page.error().text().c_str());
        std::exit(1);
    }
    whenPageOpens([d] { d->close(); });
    runAfter(doorwayLife, [d] { d->close(); });
    // Nothing to tell anyone when it fails: the server keeps running.
    (void)startDetached({"xdg-open", fileURL(*page)});
    for (;;) pause();
}

} // namespace tarvelo
