#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/workdir.h"
#include "pdfcheck.h"
#include "pdftools/office.h"

using namespace tarvelo;

namespace {

void script(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// Puts folder first on $PATH while it lives.
struct pathFirst {
    explicit pathFirst(const std::string& folder) : saved(std::getenv("PATH")) {
        setenv("PATH", (folder + ":" + saved).c_str(), 1);
    }
    ~pathFirst() { setenv("PATH", saved.c_str(), 1); }
    std::string saved;
};

} // namespace

// A suite that hangs over a document: the request's deadline ends the
// conversion with a message naming the document, and the suite and its
// bridge with every process they started.
TEST(OfficeToPDF, HungConversionEndsAtTheDeadline) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::string suitePid = work->file("suite"), bridgePid = work->file("bridge");
    script(work->file("soffice"), "sleep 600 & echo $! > " + shq(suitePid) + "\nwait\n");
    script(work->file("python"), "sleep 600 & echo $! > " + shq(bridgePid) + "\necho 0 start\nwait\n");
    pathFirst path(work->path());
    ASSERT_EQ(findOffice().python, work->file("python"));

    auto r = officeToPDF(convCtx::start(std::chrono::seconds(2)),
                         {{work->file("000.docx"), work->file("d0.pdf"), "report.docx", "", false}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "converting \"report.docx\" took too long");
    for (const auto& f : {suitePid, bridgePid}) {
        pid_t pid = 0;
        ASSERT_TRUE(std::ifstream(f) >> pid) << f;
        EXPECT_TRUE(endsSoon(pid)) << f;
    }
}
