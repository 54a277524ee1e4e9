#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "server/jobtable.h"

using namespace tarvelo;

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

// Past the limit a start is refused, and its job's folder goes with it;
// once a job ends, another may open.
TEST(JobTable, OpenJobsAreCapped) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < openJobLimit; ++i) {
        auto id = openJob(fresh());
        ASSERT_TRUE(id) << i;
        ids.push_back(*id);
    }
    auto extra = fresh();
    const std::string dir = extra->work->path();
    auto refused = openJob(std::move(extra));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "too many conversions are open at once (limit " + std::to_string(openJobLimit) +
                                          "). Finish or cancel one and try again");
    EXPECT_FALSE(std::filesystem::exists(dir));
    dropJob(ids.back());
    auto again = openJob(fresh());
    ASSERT_TRUE(again);
    ids.back() = *again;
    for (const auto& id : ids) dropJob(id);
}

// A drop that meets a running add doesn't wait for it (an abort would wait
// behind a slow upload): the job is out of the table and flagged at once,
// so the add stops, and the folder goes with the add's hold on the job.
TEST(JobTable, DropDoesntWaitForARunningAdd) {
    auto j = fresh();
    std::string dir = j->work->path();
    auto id = openJob(j);
    ASSERT_TRUE(id);
    {
        std::lock_guard lock(j->mu);
        ++j->busy;  // an add writing into the folder
    }
    auto drop = std::async(std::launch::async, [&] { dropJob(*id); });
    EXPECT_EQ(drop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(getJob(*id));
    EXPECT_TRUE(j->dropped);
    EXPECT_TRUE(j->closed);
    EXPECT_TRUE(std::filesystem::exists(dir));  // the add still writes into it
    drop.get();
    j.reset();
    EXPECT_FALSE(std::filesystem::exists(dir));
}
