#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <vector>

#include "base/workdir.h"
#include "fixture.h"

using namespace tarvelo;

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

// Holds a move where a slow disk would, until the test lets it go; past a
// bound it lets go by itself, so that a move that held up the test fails
// it rather than hangs it.
struct stalledMove {
    static inline std::mutex mu;
    static inline std::condition_variable cv;
    static inline bool inside = false, released = false, releasedInTime = false, over = false;

    static void stall() {
        std::unique_lock lock(mu);
        inside = true;
        cv.notify_all();
        releasedInTime = cv.wait_for(lock, std::chrono::seconds(30), [] { return released; });
        over = true;
    }
    // Starts moving w to target on a thread of its own and returns once the
    // move is stalled.
    static std::future<outcome<bool>> start(workDir& w, const std::string& target) {
        inside = released = releasedInTime = over = false;
        stallMovesForTests(stall);
        auto moving = std::async(std::launch::async, [&w, target] { return w.moveTo(target); });
        std::unique_lock lock(mu);
        cv.wait(lock, [] { return inside; });
        stallMovesForTests(nullptr);
        return moving;
    }
    static void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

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

// One save's slow flush holds up no other request's work folder: while a
// move is stalled there, others are made, moved and removed.
TEST(WorkDir, AStalledMoveHoldsUpNoOtherFolder) {
    scratch s;
    auto slow = workDir::makeIn(s.dir.path(), stagePrefix, 0755);
    ASSERT_TRUE(slow);
    auto moving = stalledMove::start(*slow, s.path("slow"));
    {
        auto other = workDir::makeIn(s.dir.path(), stagePrefix, 0755);
        auto removed = workDir::make(workPrefix);
        EXPECT_TRUE(other && removed);
        auto moved = other->moveTo(s.path("quick"));
        EXPECT_TRUE(moved && *moved);
    }
    stalledMove::release();
    auto moved = moving.get();
    EXPECT_TRUE(stalledMove::releasedInTime);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_TRUE(exists(s.path("quick")));
    EXPECT_TRUE(exists(s.path("slow")));
}

namespace {

// The program's end while a folder is stalled mid-move, in a process of
// its own since the end is for good: what the program holds goes, the
// stalled move included, without waiting for it, and nothing is made or
// moved after. Returns what went wrong.
std::string endWhileMoving() {
    std::string problems;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) problems += std::string(what) + "\n";
    };
    std::string base = std::filesystem::temp_directory_path() / "tarvelo-end-XXXXXX";
    if (!::mkdtemp(base.data())) return "no scratch folder";
    auto idle = workDir::makeIn(base, stagePrefix, 0700);
    auto stalled = workDir::makeIn(base, stagePrefix, 0700);
    if (!idle || !stalled) return "no work folders";
    std::ofstream(stalled->file("result.pdf")) << "x";
    auto moving = stalledMove::start(*stalled, base + "/published");
    removeHeldFolders();
    {
        std::lock_guard lock(stalledMove::mu);
        expect(!stalledMove::over, "the end waited for the stalled move");
    }
    expect(!exists(idle->path()), "an idle folder is left");
    expect(!exists(stalled->path()), "the stalled folder is left");
    stalledMove::release();
    auto moved = moving.get();
    expect(!moved && moved.error().text() == "the program is ending", "the stalled move went on");
    expect(!exists(base + "/published"), "the stalled folder was published");
    auto later = workDir::makeIn(base, stagePrefix, 0700);
    expect(!later && later.error().text() == "the program is ending", "a folder was made after the end");
    std::filesystem::remove_all(base);
    return problems;
}

} // namespace

TEST(WorkDirDeathTest, TheEndRemovesHeldFoldersAndMovesNoMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string problems = endWhileMoving();
            std::cerr << problems;
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
