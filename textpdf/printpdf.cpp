// Runs the headless browser; the process runner gives it no terminal and
// its own process group, so that a hung browser goes away with all its
// helper processes.
#include "textpdf/browser.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/platform.h"
#include "base/process.h"
#include "base/readfile.h"
#include "base/units.h"

namespace tarvelo {

namespace {

using clock_ = std::chrono::steady_clock;

// How long the browser may take over a page. One that fails mostly ends
// at once, and runProcess is back as it exits; one that hangs (a profile
// it can't lock, a service it waits for) gives no sign of it but time.
// A cold print of a small page takes a few seconds, a megabyte of text
// about five more and ten megabytes about seventy: the bound leaves a text
// two to ten times what it needs, while a hung browser is stopped after
// half a minute rather than three, and the writer takes over.
constexpr auto printFloor = std::chrono::seconds(30);
constexpr auto printPerMiB = std::chrono::seconds(15);
constexpr auto printLimit = std::chrono::seconds(180);

std::chrono::seconds printBound(int64_t pageBytes) {
    return std::min<std::chrono::seconds>(printLimit, printFloor + printPerMiB * pageBytes / MiB);
}

std::string trimmedTail(std::string s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && white(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && white(s[start])) ++start;
    s.erase(0, start);
    if (s.size() > 300) s.erase(0, s.size() - 300);
    return s;
}

} // namespace

outcome<> printToPDF(const convCtx& ctx, const std::string& browser, const std::string& page,
                     const std::string& out, const std::string& profile) {
    auto deadline = std::min(ctx.deadline(), clock_::now() + printBound(fileSize(page)));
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
    processPlan run(args);
    run.capture = processPlan::stdoutAndStderr;
    run.keep = 64 * 1024;
    run.deadline = deadline;
    run.stop = [&] { return ctx.done(); };
    auto r = runProcess(run);
    if (!r) return fail(error::wrap("the print engine failed: ", r.error()));

    if (r->cutShort || clock_::now() >= deadline || ctx.done()) return fail("the print engine took too long");
    if (fileSize(out) > 0) return {};
    std::string cause = r->ok() ? "no PDF was produced" : r->status();
    return fail("the print engine failed: " + cause + " " + trimmedTail(r->out));
}

} // namespace tarvelo
