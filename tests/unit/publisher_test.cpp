#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "server/intake.h"
#include "server/publisher.h"

namespace {

// A PDF whose page tree root holds the given entries, with one page
// (object 3) that the root may or may not list.
std::string pageTreePDF(const std::string& root) {
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages " + root + " >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
}

std::string minimalPDF() { return pageTreePDF("/Kids [3 0 R] /Count 1"); }

// A fresh folder under /dev/shm, removed at the end of the test.
struct shmFolder {
    std::string path = "/dev/shm/tarvelo-move-" + std::to_string(::getpid());
    shmFolder() { ::mkdir(path.c_str(), 0700); }
    ~shmFolder() { std::filesystem::remove_all(path); }
};

bool sameFileSystem(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

} // namespace

TEST(UniquePath, NumbersBeforeTheLastDot) {
    scratch s;
    s.write("report.pdf", "x");
    s.write("report (2).pdf", "x");
    s.write("scan", "x");
    ASSERT_EQ(::symlink("/nowhere", s.path("a.b - split").c_str()), 0);  // a dangling link is present
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report (3).pdf"},
        {"scan", "scan (2)"},
        {"a.b - split", "a (2).b - split"},
        {"free.pdf", "free.pdf"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(uniquePath(s.dir.path(), name), s.path(want)) << name;
}

TEST(UniquePath, EndsWhenTheFolderCantBeExamined) {
    scratch s;
    std::string file = s.write("plain", "x");
    EXPECT_EQ(uniquePath(file, "report.pdf"), file + "/report.pdf");
}

TEST(MoveFile, RenameNeverReplaces) {
    scratch s;
    std::string to = s.path("out.pdf");
    ASSERT_TRUE(moveFile(s.write("src", "whole content"), to));
    EXPECT_EQ(readAll(to), "whole content");
    EXPECT_FALSE(exists(s.path("src")));
    EXPECT_EQ(moveFile(s.write("src", "second"), to).error().text(), "file exists");
    EXPECT_EQ(readAll(to), "whole content");
}

TEST(MoveFile, CopyAcrossFileSystemsThroughPart) {
    scratch s;
    shmFolder shm;
    if (sameFileSystem(s.dir.path(), shm.path)) GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    std::string to = shm.path + "/out.pdf";
    std::string big(3 << 20, 'b');
    ASSERT_TRUE(moveFile(s.write("src", big), to));
    EXPECT_EQ(readAll(to), big);
    EXPECT_FALSE(exists(to + ".part"));

    // An existing target stays as it is.
    EXPECT_EQ(moveFile(s.write("src", "second"), to).error().text(), "file exists");
    EXPECT_EQ(readAll(to), big);
    EXPECT_FALSE(exists(to + ".part"));

    // A copy that fails half-way (a folder can't be read) leaves nothing.
    ASSERT_EQ(::mkdir(s.path("folder").c_str(), 0700), 0);
    auto failed = moveFile(s.path("folder"), shm.path + "/dir.pdf");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "is a directory");
    EXPECT_FALSE(exists(shm.path + "/dir.pdf"));
    EXPECT_FALSE(exists(shm.path + "/dir.pdf.part"));

    // Somebody else's ".part" file makes the name taken and stays untouched.
    std::ofstream(shm.path + "/busy.pdf.part") << "theirs";
    auto taken = moveNoReplace(s.write("src", "mine"), shm.path + "/busy.pdf");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken);
    EXPECT_EQ(readAll(shm.path + "/busy.pdf.part"), "theirs");
    EXPECT_FALSE(exists(shm.path + "/busy.pdf"));
}

TEST(Publisher, AddChecksTheProducedFile) {
    scratch s;
    scratch out;
    s.write("empty", "");
    s.write("notpdf", "plain text");
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"missing", "a.pdf", "the converter produced no output for a.pdf"},
        {"empty", "b.txt", "the converter produced an empty file for b.txt"},
        {"notpdf", "x.pdf", "the result for x.pdf didn't pass a PDF check, so it wasn't saved"},
        {"notpdf", "x.PDF", "the result for x.PDF didn't pass a PDF check, so it wasn't saved"},
    };
    for (const auto& [produced, target, want] : cases) {
        publisher p;
        auto r = p.add(s.path(produced), out.path(target));
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().text(), want);
        EXPECT_TRUE(p.files.empty());
        EXPECT_FALSE(exists(out.path(target)));
    }
    EXPECT_TRUE(exists(s.path("notpdf")));  // a failed check leaves it where it was

    publisher p;
    ASSERT_TRUE(p.add(s.path("notpdf"), out.path("x.zip")));
    ASSERT_TRUE(p.add(s.write("good", minimalPDF()), out.path("x.pdf")));
    EXPECT_EQ(p.files, (std::vector<std::string>{out.path("x.zip"), out.path("x.pdf")}));
}

TEST(Publisher, PDFCheckNeedsAPageInTheTree) {
    scratch s;
    scratch out;
    const std::pair<std::string, bool> cases[] = {
        {"/Kids [3 0 R] /Count 1", true},
        {"/Kids [3 0 R]", true},                  // no count declared: the tree is walked
        {"/Kids [3 0 R] /Count (one)", true},
        {"/Kids [] /Count 0", false},
        {"/Kids [] /Count 2", false},             // declares pages it doesn't lead to
        {"/Kids [2 0 R] /Count 1", false},        // a tree that loops
    };
    for (const auto& [root, passes] : cases) {
        publisher p;
        EXPECT_EQ(static_cast<bool>(p.add(s.write("doc", pageTreePDF(root)), out.path("doc.pdf"))), passes) << root;
        ::unlink(out.path("doc.pdf").c_str());
    }
}

TEST(Publisher, AddTakesTheNextNameWhenTheTargetAppeared) {
    scratch s;
    scratch out;
    std::string target = uniquePath(out.dir.path(), "r.pdf");
    out.write("r.pdf", "somebody else's");
    publisher p;
    ASSERT_TRUE(p.add(s.write("good", minimalPDF()), target));
    EXPECT_EQ(p.files, std::vector<std::string>{out.path("r (2).pdf")});
    EXPECT_EQ(readAll(out.path("r.pdf")), "somebody else's");
}

TEST(Publisher, RollbackLeavesTheFolderAsBefore) {
    scratch s;
    scratch out;
    out.write("before.txt", "x");
    publisher p;
    std::string folder = out.path("parts");
    ASSERT_TRUE(p.mkdir(folder));
    ASSERT_TRUE(p.add(s.write("a", "1"), folder + "/a.txt"));
    ASSERT_TRUE(p.add(s.write("b", "2"), out.path("b.txt")));
    ASSERT_TRUE(p.mkdir(out.path("kept")));
    std::ofstream(out.path("kept/foreign.txt")) << "not ours";
    p.rollback();
    EXPECT_TRUE(p.files.empty());
    EXPECT_TRUE(p.dirs.empty());
    std::vector<std::string> left;
    for (auto& e : std::filesystem::recursive_directory_iterator(out.dir.path()))
        left.push_back(e.path().string().substr(out.dir.path().size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/before.txt", "/kept", "/kept/foreign.txt"}));
}

TEST(Publisher, MkdirFailureIsASaveError) {
    scratch out;
    std::string file = out.write("file", "x");
    publisher p;
    auto r = p.mkdir(file + "/sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "couldn't save to " + file +
                                    "/sub. Check that the folder exists, you can write to it and the disk isn't full. "
                                    "(not a directory)");
    EXPECT_TRUE(p.dirs.empty());
}

TEST(Result, JsonShape) {
    EXPECT_EQ((result{{}, "/out", ""}).json().dump(), R"({"files":null,"dir":"/out"})");
    EXPECT_EQ((result{{"/out/a.pdf"}, "/out", "1 file"}).json().dump(),
              R"({"files":["/out/a.pdf"],"dir":"/out","note":"1 file"})");
}

TEST(WriteFileFrom, NoFileAfterAFailure) {
    scratch s;
    int calls = 0;
    auto failing = [&](char* buf, size_t cap) -> outcome<size_t> {
        if (++calls > 2) return fail("source broke");
        std::fill(buf, buf + cap, 'x');
        return cap;
    };
    auto r = writeFileFrom(s.path("partial"), failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "source broke");
    EXPECT_FALSE(exists(s.path("partial")));

    std::string data = "abc";
    size_t at = 0;
    ASSERT_TRUE(writeFileFrom(s.path("whole"), [&](char* buf, size_t cap) -> outcome<size_t> {
        size_t n = std::min(cap, data.size() - at);
        std::copy_n(data.data() + at, n, buf);
        at += n;
        return n;
    }));
    EXPECT_EQ(readAll(s.path("whole")), "abc");
    EXPECT_FALSE(writeFileFrom(s.path("no/such/folder"), failing));
}

TEST(FileSize, ZeroWhenMissing) {
    scratch s;
    EXPECT_EQ(fileSize(s.path("missing")), 0);
    EXPECT_EQ(fileSize(s.write("empty", "")), 0);
    EXPECT_EQ(fileSize(s.write("four", "1234")), 4);
}
