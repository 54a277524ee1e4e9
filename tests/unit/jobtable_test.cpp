#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "server/jobtable.h"

namespace {

std::shared_ptr<job> fresh() {
    auto j = std::make_shared<job>();
    auto w = workDir::make("tarvelo-job-");
    EXPECT_TRUE(w);
    j->work.emplace(std::move(*w));
    return j;
}

} // namespace

TEST(JobTable, OpenGetDrop) {
    auto j = fresh();
    std::string dir = j->work->path();
    auto id = openJob(j);
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{24}")));
    auto other = openJob(fresh());
    ASSERT_TRUE(other);
    EXPECT_NE(*id, *other);

    auto got = getJob(*id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get(), j.get());

    dropJob(*id);
    auto after = getJob(*id);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "this conversion was cancelled or has expired. Please try again");
    EXPECT_TRUE(j->closed);
    EXPECT_FALSE(std::filesystem::exists(dir));
    dropJob(*id);  // a second drop finds nothing
    EXPECT_TRUE(getJob(*other));
    dropJob(*other);
}

// A drop that meets a running add doesn't wait for it (an abort would wait
// behind a slow upload): the job is out of the table and flagged at once,
// so the add stops, and the folder goes with the add's hold on the job.
TEST(JobTable, DropDoesntWaitForARunningAdd) {
    auto j = fresh();
    std::string dir = j->work->path();
    auto id = openJob(j);
    ASSERT_TRUE(id);
    std::unique_lock running(j->mu);
    auto drop = std::async(std::launch::async, [&] { dropJob(*id); });
    EXPECT_EQ(drop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(getJob(*id));
    EXPECT_TRUE(j->dropped);
    EXPECT_TRUE(std::filesystem::exists(dir));  // the add still writes into it
    running.unlock();
    drop.get();
    j.reset();
    EXPECT_FALSE(std::filesystem::exists(dir));
}
