#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/server.h"
#include "app/window.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/workdir.h"
#include "server/config.h"
#include "textpdf/fonttrial.h"

// jemalloc's settings, read when it starts: a background thread hands
// freed pages back to the system within about a second, so that an idle
// program shrinks to its resting size after a large job instead of
// keeping its peak.
extern "C" const char* malloc_conf;
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";

namespace tarvelo {
namespace {

// One line on standard error, stamped with the local time, then exit 1.
[[noreturn]] void fatal(const std::string& msg) {
    std::fprintf(stderr, "%s %s\n", localStamp().c_str(), msg.c_str());
    std::exit(1);
}

} // namespace
} // namespace tarvelo

int main(int argc, char** argv) {
    using namespace tarvelo;
    // Tesseract's OpenMP teams would each take every core while Make
    // searchable already reads one page per core, and spin where they
    // wait. libgomp reads its limit once, as it loads before main, so
    // the program starts itself again with the limit set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    // The program starts itself to try a font, before anything else runs.
    if (argc == 2 && std::string(argv[1]) == fontTrialArg) return runFontTrial();
    raiseOpenFileLimit();
    onTermination(shutDown);
    auto token = newToken();
    if (!token) fatal(token.error().text());
    accessToken = *token;
    defaultDir = defaultOutDir();
    {
        // Made again on demand when a request falls back to it.
        std::error_code ec;
        std::filesystem::create_directories(defaultDir, ec);
    }
    removeLeftovers(defaultDir);

    auto host = startServer();
    if (!host) fatal(host.error().text());
    std::string address = "http://" + *host + "/?t=" + accessToken;

    const char* serveOnly = std::getenv("TARVELO_SERVE_ONLY");
    if (serveOnly && *serveOnly) {
        std::cout << address << std::endl;
        for (;;) pause();
    }
    runUI(address);
    shutDown();
    return 0;
}
