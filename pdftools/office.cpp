// The office suite as a converter. A document is hostile input, so the
// suite runs with a profile of its own, made fresh when it starts, in which
// macros never run and no location is trusted; documents are opened with
// macros off and links not updated; and where the system lets us, it runs
// in a network namespace of its own, where no address outside it can be
// reached. Starting the suite takes seconds, so one instance listens on a
// private pipe and stays for the next request until it has been idle a
// while; a small bridge script in the suite's own Python hands it the
// documents over UNO.
#include "pdftools/office.h"

#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/embedded.h"
#include "base/fd.h"
#include "base/filewriter.h"
#include "base/folders.h"
#include "base/names.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/text.h"
#include "base/timer.h"
#include "base/workdir.h"

namespace tarvelo {

namespace {

// How long the warm instance waits for the next request before it goes.
constexpr auto idleLimit = std::chrono::minutes(3);
// How long the bridge tries to reach an instance that is starting.
constexpr int connectSeconds = 60;

// The profile's settings, written before the suite first reads it: macro
// security at its highest with macros off altogether and no trusted
// location or author, links to other files never updated, no first-start
// questions, no online update.
constexpr std::string_view profileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="SecureURL" oor:op="fuse"><value/></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Jobs/Jobs/org.openoffice.Office.Jobs:Job['UpdateCheck']/Arguments"><prop oor:name="AutoCheckEnabled" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

const char* const documentExts[] = {".docx", ".doc", ".odt", ".rtf", ".xlsx", ".xls",
                                    ".ods",  ".csv", ".pptx", ".ppt", ".odp"};

std::string realFolderOf(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? folderOf(buf) : folderOf(path);
}

// Whether we may start programs in a user and network namespace of their
// own (unshare -rn): not where the system forbids unprivileged namespaces.
bool isolatable() {
    static const bool ok = [] {
        auto r = runProcess(processPlan({"unshare", "-rn", "true"}));
        return r && r->ok();
    }();
    return ok;
}

// The running suite, its folder (profile, temporary files, the bridge
// script) and the pipe it listens on. The suite makes its pipes in /tmp
// whatever its temporary folder, and leaves them there when it is killed:
// they go with it.
class instance {
public:
    instance(workDir area, childProcess proc, std::string pipe)
        : area(std::move(area)), proc(std::move(proc)), pipe(std::move(pipe)) {}
    instance(const instance&) = delete;
    instance& operator=(const instance&) = delete;
    ~instance() {
        std::vector<std::string> pipes = ownPipes();
        proc.stop();
        for (const auto& p : pipes) unlink(p.c_str());
    }

    workDir area;
    childProcess proc;
    std::string pipe;

private:
    // Its own network namespace lists just its own sockets; without one,
    // only the pipe we named is known to be its.
    std::vector<std::string> ownPipes() const {
        std::vector<std::string> out;
        if (isolatable()) {
            std::ifstream sockets("/proc/" + std::to_string(proc.pid()) + "/net/unix");
            std::string line;
            while (std::getline(sockets, line)) {
                const size_t at = line.rfind(' ');
                if (at != std::string::npos && line.compare(at + 1, 14, "/tmp/OSL_PIPE_") == 0)
                    out.push_back(line.substr(at + 1));
            }
        }
        if (out.empty()) out.push_back("/tmp/OSL_PIPE_" + std::to_string(isolatable() ? 0 : getuid()) + "_" + pipe);
        return out;
    }
};

std::timed_mutex turn;          // one conversion at a time; guards the rest
std::optional<instance> warm;   // the instance kept between requests
uint64_t conversions = 0;       // ended, so that an idle timer knows it is the last

// argv run in the namespace, when we can make one.
std::vector<std::string> isolated(std::vector<std::string> argv) {
    if (isolatable()) argv.insert(argv.begin(), {"unshare", "-rn"});
    return argv;
}

// Starts the warm instance.
outcome<> startInstance(const officeSuite& suite) {
    auto area = workDir::make(workPrefix);
    if (!area) return fail(area.error());
    auto script = embeddedFile("pdftools/officeclient.py");
    if (!script) return fail("the office bridge is missing from this build");
    for (const char* f : {"profile/user", "tmp"})
        if (auto ok = makeFolders(area->file(f)); !ok) return fail(ok.error());
    if (auto ok = writeFileBytes(area->file("profile/user/registrymodifications.xcu"), profileSettings); !ok)
        return fail(ok.error());
    if (auto ok = writeFileBytes(area->file("bridge.py"), *script); !ok) return fail(ok.error());
    auto name = randomHex(16);
    if (!name) return fail(name.error());
    std::string pipe = "tarvelo-" + *name;
    processPlan plan(isolated({suite.soffice, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
                               "--nolockcheck", "--nofirststartwizard",
                               "-env:UserInstallation=" + fileURL(area->file("profile")),
                               "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"}));
    // Its temporary files, and anything it keeps for the user, go into its
    // folder and with it.
    plan.env = {"TMPDIR=" + area->file("tmp"), "HOME=" + area->path()};
    auto proc = childProcess::start(plan);
    if (!proc) return fail(error::wrap("couldn't start the office suite: ", proc.error()));
    warm.emplace(std::move(*area), std::move(*proc), pipe);
    return {};
}

// The jobs as the bridge reads them, in a file that lives in memory only,
// since it holds the passwords.
outcome<uniqueFd> jobsFile(const std::vector<officeJob>& jobs) {
    std::string text;
    for (const auto& j : jobs) {
        nlohmann::json line = {{"in", fileURL(j.input)},
                               {"path", j.input},
                               {"out", fileURL(j.output)},
                               {"password", j.password},
                               {"fitWidth", j.fitWidth},
                               {"csv", extOf(j.input) == ".csv"}};
        text += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    uniqueFd fd(memfd_create("jobs", MFD_CLOEXEC));
    if (!fd) return fail(std::string("memfd: ") + std::strerror(errno));
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("memfd: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

// What the bridge said of each document: "start", then "ok" or a fault.
struct said {
    size_t started = 0;   // how many it began
    std::string fault;    // of the last begun, when it failed
    std::string detail;
    size_t done = 0;      // converted
};

said readReport(const std::string& out) {
    said s;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        size_t i = 0;
        std::string word;
        if (!(words >> i >> word)) continue;
        if (word == "start") s.started = i + 1;
        else if (word == "ok") s.done = i + 1;
        else {
            s.fault = word;
            std::getline(words, s.detail);
            s.detail = std::string(trimSpace(s.detail));
        }
    }
    return s;
}

error faultOf(const said& s, const std::string& name) {
    if (s.fault == "password") return error(quote(name) + " is password-protected. Type its password in its row");
    if (s.fault == "badpassword") return error("wrong password for " + quote(name));
    if (s.fault == "corrupt")
        return error(quote(name) + " is damaged or isn't a document the office suite can open");
    return error("couldn't convert " + quote(name) + ": " + (s.detail.empty() ? s.fault : s.detail));
}

// The last lines the bridge wrote, for a failure it did not report itself.
std::string tailOf(std::string out) {
    out = std::string(trimSpace(out));
    if (out.size() > 300) out.erase(0, out.size() - 300);
    return out.empty() ? "the office suite stopped" : out;
}

// Lets the warm instance go once nothing has come for idleLimit.
void stopWhenIdle() {
    runAfter(idleLimit, [mine = conversions] {
        std::unique_lock lock(turn, std::try_to_lock);
        if (lock && conversions == mine) warm.reset();
    });
}

outcome<> convertAll(const convCtx& ctx, const officeSuite& suite, const std::vector<officeJob>& jobs) {
    if (!warm || !warm->proc.running()) {
        warm.reset();
        if (auto started = startInstance(suite); !started) return fail(started.error());
    }
    auto input = jobsFile(jobs);
    if (!input) return fail(input.error());
    processPlan plan(isolated({suite.python, warm->area.file("bridge.py"), warm->pipe,
                               std::to_string(connectSeconds)}));
    plan.env = {"TMPDIR=" + warm->area.file("tmp"), "HOME=" + warm->area.path()};
    plan.input = input->get();
    plan.capture = processPlan::stdoutAndStderr;
    plan.keep = 64 * 1024;
    plan.deadline = ctx.deadline();
    plan.stop = [&] { return ctx.done(); };
    auto r = runProcess(plan);
    if (!r) return fail(error::wrap("couldn't start the office bridge: ", r.error()));
    said s = readReport(r->out);
    if (s.done == jobs.size() && r->ok()) return {};
    // An instance cut short or left behind by a failure may hold the
    // document still, or be in any state: the next request starts afresh.
    const bool clean = !s.fault.empty() && r->ok();
    if (!clean) warm.reset();
    const std::string& name = jobs[std::min(s.started ? s.started - 1 : 0, jobs.size() - 1)].name;
    if (r->cutShort) {
        auto ok = ctx.check();
        if (ok || std::chrono::steady_clock::now() >= ctx.deadline())
            return fail("converting " + quote(name) + " took too long");
        return fail(ok.error());
    }
    if (!s.fault.empty()) return fail(faultOf(s, name));
    return fail("couldn't convert " + quote(name) + ": " + tailOf(r->out));
}

} // namespace

officeSuite findOffice() {
    std::string soffice = findOnPath("soffice");
    if (soffice.empty()) {
        std::vector<std::string> folders = {"/usr/lib/libreoffice/program", "/usr/local/lib/libreoffice/program",
                                            "/opt/libreoffice/program"};
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/opt", ec))
            if (e.path().filename().string().starts_with("libreoffice")) folders.push_back(e.path() / "program");
        for (const auto& f : folders)
            if (isExecutable(joinPath(f, "soffice"))) {
                soffice = joinPath(f, "soffice");
                break;
            }
    }
    if (soffice.empty()) return {};
    // The suite's own builds bring their Python; Debian's bridge (its
    // pyuno beside the suite) works with the system's.
    const std::string program = realFolderOf(soffice);
    if (isExecutable(joinPath(program, "python"))) return {soffice, joinPath(program, "python")};
    if (access(joinPath(program, "pyuno.so").c_str(), R_OK) == 0 && isExecutable("/usr/bin/python3"))
        return {soffice, "/usr/bin/python3"};
    return {};
}

bool isOfficeDocument(const std::string& ext) {
    for (const char* e : documentExts)
        if (ext == e) return true;
    return false;
}

outcome<> officeToPDF(const convCtx& ctx, const std::vector<officeJob>& jobs) {
    if (jobs.empty()) return {};
    const officeSuite suite = findOffice();
    if (suite.soffice.empty())
        return fail(std::string("converting documents needs LibreOffice: install ") + officePackages);
    std::unique_lock lock(turn, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(100)))
        if (auto ok = ctx.check(); !ok) return fail(ok.error());
    auto done = convertAll(ctx, suite, jobs);
    ++conversions;
    if (warm) stopWhenIdle();
    return done;
}

void stopOffice() {
    // Requests under way have been cancelled by now, and their bridges end
    // at once; one that does not is not waited for long.
    std::unique_lock lock(turn, std::chrono::seconds(10));
    if (lock) warm.reset();
}

} // namespace tarvelo
