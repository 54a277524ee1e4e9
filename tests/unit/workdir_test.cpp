#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/workdir.h"
#include "fixture.h"

namespace {

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The system's temporary folder pointed at a scratch folder for a while.
struct tempDirAt {
    std::string before = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    explicit tempDirAt(const std::string& dir) { ::setenv("TMPDIR", dir.c_str(), 1); }
    ~tempDirAt() {
        if (before.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", before.c_str(), 1);
    }
};

// A folder as a run of ours leaves it: marked when its lock was taken,
// touched minutesAgo, with a file inside.
void leftover(const std::string& path, bool marked, int minutesAgo = 0) {
    ASSERT_EQ(::mkdir(path.c_str(), marked ? 01700 : 0700), 0) << path;
    ::chmod(path.c_str(), marked ? 01700 : 0700);
    std::ofstream(path + "/000.pdf") << "x";
    timespec when[2] = {{::time(nullptr) - minutesAgo * 60, 0}, {::time(nullptr) - minutesAgo * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

} // namespace

// What a crash left is removed at start-up; what a live process holds,
// what might be an older build's in use and what isn't ours stays.
TEST(WorkDir, LeftoversOfEndedRunsAreRemoved) {
    scratch s;
    std::string tmp = s.path("tmp"), out = s.path("out");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    tempDirAt at(tmp);
    auto live = workDir::make(jobPrefix);
    ASSERT_TRUE(live);
    auto liveStage = workDir::makeIn(out, stagePrefix, 0755);
    ASSERT_TRUE(liveStage);
    const struct {
        std::string path;
        bool marked;
        int minutesAgo;
        bool removed;
    } cases[] = {
        {tmp + "/tarvelo-Crash1", true, 0, true},
        {tmp + "/tarvelo-job-Crash2", true, 0, true},
        {tmp + "/tarvelo-Fresh3", false, 0, false},  // being made right now, or an older build's
        {tmp + "/tarvelo-job-Older4", false, 10, true},
        {tmp + "/tarvelo-api-Other5", true, 10, false},
        {tmp + "/tarvelo-Short", true, 10, false},
        {tmp + "/tarvelo-TooLong1", true, 10, false},
        {out + "/.tarvelo-stage-Crash6", true, 0, true},
        {out + "/.tarvelo-stage-Fresh7", false, 0, false},
        {out + "/.tarvelo-stage-Older8", false, 10, true},
        {out + "/Report - split", true, 10, false},
        {out + "/tarvelo-Crash9", true, 10, false},  // a work folder's name, but in the output folder
    };
    for (const auto& c : cases) leftover(c.path, c.marked, c.minutesAgo);
    std::ofstream(tmp + "/tarvelo-File10") << "a file, not a folder";
    std::ofstream(out + "/report.pdf.part") << "not known to be ours";

    removeLeftovers(out);

    for (const auto& c : cases) EXPECT_EQ(exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(exists(live->file(".")));
    EXPECT_TRUE(exists(liveStage->file(".")));
    EXPECT_TRUE(exists(tmp + "/tarvelo-File10"));
    EXPECT_TRUE(exists(out + "/report.pdf.part"));
}

TEST(WorkDir, HeldUntilRemoved) {
    scratch s;
    std::string path;
    {
        auto w = workDir::makeIn(s.dir.path(), stagePrefix, 0755);
        ASSERT_TRUE(w);
        path = w->path();
        EXPECT_TRUE(path.starts_with(s.path(std::string(stagePrefix))));
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
        auto moved = std::move(*w);
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(exists(path));
}

TEST(WorkDir, MoveToNeverReplaces) {
    scratch s;
    {
        auto w = workDir::makeIn(s.dir.path(), stagePrefix, 0755);
        ASSERT_TRUE(w);
        std::ofstream(w->file("a.txt")) << "a";
        ASSERT_EQ(::mkdir(s.path("taken").c_str(), 0755), 0);
        auto taken = w->moveTo(s.path("taken"));
        ASSERT_TRUE(taken);
        EXPECT_FALSE(*taken);
        EXPECT_EQ(names(s.path("taken")), std::vector<std::string>{});
        auto moved = w->moveTo(s.path("free"));
        ASSERT_TRUE(moved);
        EXPECT_TRUE(*moved);
    }
    EXPECT_EQ(readAll(s.path("free/a.txt")), "a");  // no longer ours to remove
    struct stat st {};
    ASSERT_EQ(::stat(s.path("free").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_ISVTX);  // a published folder doesn't look like one of ours
}
