/*
 * Runs real shell commands to check two things: how a plan's environment entries combine with
 * those of the test process, and that stopping a child also ends the processes it started.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/process.h"
#include "base/workdir.h"
#include "pdfcheck.h"

using namespace tarvelo;

TEST(RunProcess, EnvironmentEntriesGoOverOurs) {
    setenv("TARVELO_TEST_KEPT", "kept", 1);
    setenv("TARVELO_TEST_SET", "ours", 1);
    processPlan plan({"sh", "-c", "echo \"$TARVELO_TEST_KEPT $TARVELO_TEST_SET $TARVELO_TEST_NEW\""});
    plan.env = {"TARVELO_TEST_SET=theirs", "TARVELO_TEST_NEW=new"};
    plan.capture = processPlan::stdoutOnly;
    auto r = runProcess(plan);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "kept theirs new\n");
}

TEST(ChildProcess, StopEndsItWithItsHelpers) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::string pidFile = work->file("pid");
    auto child = childProcess::start(processPlan({"sh", "-c", "sleep 600 & echo $! > " + shq(pidFile) + "; wait"}));
    ASSERT_TRUE(child);
    pid_t helper = 0;
    // The shell writes the number some time after the start, so the file is opened anew every 20
    // ms, up to 100 times or about 2 seconds. Until then helper stays 0.
    for (int i = 0; i < 100 && !(std::ifstream(pidFile) >> helper); ++i) usleep(20000);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(child->running());
    child->stop();
    EXPECT_FALSE(child->running());
    EXPECT_TRUE(endsSoon(helper)) << "the helper process is gone";
}
