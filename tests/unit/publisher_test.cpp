/*
 * Tests how finished results reach the user's folder: the choice of a free name, the move that
 * doesn't replace a file, and the publisher that checks, stages and commits a whole save. A
 * publisher is given the page counter as its PDF check, takes folders through mkdir and files
 * through add or addAll, and makes the save final in commit. If it is destroyed before that, the
 * folder must look as it did before, so several tests end its scope first and then list the
 * folder. Full disks and second file systems are real mounts, and a test is skipped where they
 * can't be had.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/filewriter.h"
#include "base/journal.h"
#include "base/placefile.h"
#include "base/platform.h"
#include "base/readfile.h"
#include "fixture.h"
#include "pdftools/pdfio.h"
#include "server/publisher.h"

using namespace tarvelo;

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
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    std::string path = "/dev/shm/tarvelo-move-" + std::to_string(::getpid());
    shmFolder() { ::mkdir(path.c_str(), 0700); }
    ~shmFolder() { std::filesystem::remove_all(path); }
};

// A small tmpfs mounted in a scratch folder, for a full disk or a second
// file system; needs root, else the test is skipped.
struct tmpfsMount {
    // Declared first because path is built from it. It is also destroyed last, after the
    // destructor's body has unmounted the file system, so the scratch folder is removed without
    // the mount in it.
    scratch s;
    std::string path = s.path("mnt");
    bool mounted = false;
    explicit tmpfsMount(const char* size) {
        ::mkdir(path.c_str(), 0700);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    ~tmpfsMount() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    // Fills the file system up to its last byte.
    void fill() const {
        // The filler stays after the call and keeps the disk full; a test that needs room again
        // has to delete it. The loop ends when a write fails, which turns the stream false.
        std::ofstream f(path + "/filler", std::ios::binary);
        std::string block(4096, 'f');
        while (f.write(block.data(), block.size())) {
        }
    }
};

// Every entry below dir, relative, sorted; hidden ones too.
std::vector<std::string> tree(const std::string& dir) {
    // The paths keep their leading slash, as in "/out.pdf". Directory iteration has no fixed
    // order, so sorting is what makes the lists comparable.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        left.push_back(e.path().string().substr(dir.size()));
    std::sort(left.begin(), left.end());
    return left;
}

bool sameFileSystem(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    // If either path can't be examined the answer is false, the same as for two different file
    // systems.
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

} // namespace

// The number goes before the last dot wherever that dot is, so "a.b - split" becomes "a (2).b -
// split", and without a dot it goes to the end. With report.pdf and report (2).pdf both taken, the
// next free number is 3. The link counts as taken although its target doesn't exist.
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
        {".tarvelo-stage-Ab12Cd", "_tarvelo-stage-Ab12Cd"},  // never a name our clean-up takes
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(uniquePath(s.dir.path(), name), s.path(want)) << name;
}

TEST(UniquePath, EndsWhenTheFolderCantBeExamined) {
    scratch s;
    std::string file = s.write("plain", "x");
    // The folder is really a plain file, so no name in it can be looked up. The search must not
    // take that as "name in use" and count on forever; it returns the first name and leaves the
    // error to the save.
    EXPECT_EQ(uniquePath(file, "report.pdf"), file + "/report.pdf");
}

// A plain rename would silently overwrite the target, so the second move has to fail and the first
// content has to remain.
TEST(MoveFile, RenameNeverReplaces) {
    scratch s;
    std::string to = s.path("out.pdf");
    ASSERT_TRUE(moveFile(s.write("src", "whole content"), to));
    EXPECT_EQ(readAll(to), "whole content");
    EXPECT_FALSE(exists(s.path("src")));
    EXPECT_EQ(moveFile(s.write("src", "second"), to).error().text(), "file exists");
    EXPECT_EQ(readAll(to), "whole content");
}

TEST(MoveFile, CopyAcrossFileSystemsThroughAStagingFolder) {
    scratch s;
    shmFolder shm;
    if (sameFileSystem(s.dir.path(), shm.path)) GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    std::string to = shm.path + "/out.pdf";
    // 3 MiB, written whole into another file system, where a rename is impossible and the content
    // has to be copied.
    std::string big(3 << 20, 'b');
    ASSERT_TRUE(moveFile(s.write("src", big), to));
    EXPECT_EQ(readAll(to), big);
    // The listing includes hidden entries, so it also shows that the staging folder is gone after
    // the copy.
    EXPECT_EQ(tree(shm.path), std::vector<std::string>{"/out.pdf"});

    // An existing target stays as it is.
    EXPECT_EQ(moveFile(s.write("src", "second"), to).error().text(), "file exists");
    EXPECT_EQ(readAll(to), big);
    EXPECT_EQ(tree(shm.path), std::vector<std::string>{"/out.pdf"});

    // A copy that fails half-way (a folder can't be read) leaves nothing.
    ASSERT_EQ(::mkdir(s.path("folder").c_str(), 0700), 0);
    // A folder can be opened but not read, so the copy breaks after it has begun.
    auto failed = moveFile(s.path("folder"), shm.path + "/dir.pdf");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "is a directory");
    EXPECT_EQ(tree(shm.path), std::vector<std::string>{"/out.pdf"});

    // A ".part" file that an older build left behind no longer takes the
    // name, and stays untouched.
    std::ofstream(shm.path + "/busy.pdf.part") << "theirs";
    ASSERT_TRUE(moveFile(s.write("src", "mine"), shm.path + "/busy.pdf"));
    EXPECT_EQ(readAll(shm.path + "/busy.pdf"), "mine");
    EXPECT_EQ(readAll(shm.path + "/busy.pdf.part"), "theirs");
}

// The target's extension decides about the PDF check, in either case of letters: the same plain
// text is refused as x.pdf and x.PDF but accepted as x.zip. The messages name the target, which
// the user knows, and not the produced file.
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
        publisher p(countPages);
        auto r = p.add(s.path(produced), out.path(target));
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().text(), want);
        EXPECT_TRUE(p.files.empty());
        EXPECT_FALSE(exists(out.path(target)));
    }
    EXPECT_TRUE(exists(s.path("notpdf")));  // a failed check leaves it where it was

    publisher p(countPages);
    ASSERT_TRUE(p.add(s.path("notpdf"), out.path("x.zip")));
    ASSERT_TRUE(p.add(s.write("good", minimalPDF()), out.path("x.pdf")));
    // The list holds the target paths in the order of adding, already before a commit.
    EXPECT_EQ(p.files, (std::vector<std::string>{out.path("x.zip"), out.path("x.pdf")}));
}

// Many results checked side by side: the first failure in order is the
// one told, and nothing of the save is placed.
TEST(Publisher, AddAllTellsTheFirstFailureInOrder) {
    scratch s;
    scratch out;
    // 40 results into a new folder; those in bad aren't PDFs.
    auto save = [&](const std::set<int>& bad) {
        publisher p(countPages);
        auto folder = p.mkdir(out.dir.path(), "parts");
        std::vector<std::pair<std::string, std::string>> results;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "p" + std::to_string(i);
            results.emplace_back(s.write(name, bad.contains(i) ? "plain text" : minimalPDF()), *folder + "/" + name + ".pdf");
        }
        auto r = p.addAll(results);
        if (r) r = p.commit();
        return std::pair(r, p.files);
    };
    // 31 and 17 are both bad; the result must name p17 however the parallel checks happen to
    // finish.
    auto [failed, none] = save({31, 17});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "the result for p17.pdf didn't pass a PDF check, so it wasn't saved");
    EXPECT_FALSE(exists(out.path("parts")));
    auto [saved, files] = save({});
    ASSERT_TRUE(saved);
    ASSERT_EQ(files.size(), 40u);
    // The list follows the order of the results too, not the order in which their checks ended.
    EXPECT_EQ(files[17], out.path("parts/p17.pdf"));
    for (const auto& f : files) EXPECT_TRUE(exists(f)) << f;
}

// A declared count isn't enough: the tree has to lead to a page. In the last row object 2 lists
// itself as its own child, so the walk must notice the loop and end instead of going round it.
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
        publisher p(countPages);
        EXPECT_EQ(static_cast<bool>(p.add(s.write("doc", pageTreePDF(root)), out.path("doc.pdf"))), passes) << root;
        ::unlink(out.path("doc.pdf").c_str());
    }
}

TEST(Publisher, AddTakesTheNextNameWhenTheTargetAppeared) {
    scratch s;
    scratch out;
    // The name is still free here and is taken by another file on the next line, as can happen
    // between choosing a name and saving. The result then moves on to "r (2).pdf".
    std::string target = uniquePath(out.dir.path(), "r.pdf");
    out.write("r.pdf", "somebody else's");
    publisher p(countPages);
    ASSERT_TRUE(p.add(s.write("good", minimalPDF()), target));
    ASSERT_TRUE(p.commit());
    EXPECT_EQ(p.files, std::vector<std::string>{out.path("r (2).pdf")});
    EXPECT_EQ(readAll(out.path("r.pdf")), "somebody else's");
}

TEST(Publisher, UncommittedLeavesTheFolderAsBefore) {
    scratch s;
    scratch out;
    out.write("before.txt", "x");
    {
        publisher p(countPages);
        auto folder = p.mkdir(out.dir.path(), "parts");
        ASSERT_TRUE(folder);
        ASSERT_TRUE(p.add(s.write("a", "1"), *folder + "/a.txt"));
        ASSERT_TRUE(p.add(s.write("b", "2"), out.path("b.txt")));
        ASSERT_TRUE(p.mkdir(out.dir.path(), "kept"));
        // This call succeeds only because the publisher hasn't made the folder under its real name
        // yet; it merely plans the name until the commit.
        ASSERT_EQ(::mkdir(out.path("kept").c_str(), 0755), 0);  // somebody else's
        std::ofstream(out.path("kept/foreign.txt")) << "not ours";
    }
    // The inner block has ended, so the publisher is gone, and with it the loose file, the staged
    // folder and its content. The foreign folder stays although the save had asked for the same
    // name.
    EXPECT_EQ(tree(out.dir.path()), (std::vector<std::string>{"/before.txt", "/kept", "/kept/foreign.txt"}));
}

// A save of loose files that ended halfway, as after a crash: its journal
// is in a staging folder nobody holds. The next save into the folder takes
// back exactly the files the journal names, by identity: a file of
// somebody else's under one of their names stays.
TEST(Publisher, TheNextSaveUndoesAnUnfinishedOne) {
    scratch out;
    const std::string stage = out.path(".tarvelo-stage-crash1");
    ASSERT_EQ(::mkdir(stage.c_str(), 0700 | S_ISVTX), 0);
    // The mode given to mkdir is reduced by the umask, so chmod sets the exact bits, including the
    // sticky bit that marks the folder.
    ASSERT_EQ(::chmod(stage.c_str(), 0700 | S_ISVTX), 0);  // as held folders are marked
    out.write("placed 1.pdf", "from the crashed save");
    out.write("placed 2.pdf", "from the crashed save");
    out.write("waiting", "not moved yet");
    ASSERT_EQ(::rename(out.path("waiting").c_str(), (stage + "/3").c_str()), 0);
    // The journal is written while the listed files are still the crashed save's own, since it
    // records which files they are and not just their names.
    ASSERT_TRUE(writeJournal(stage + "/journal", {out.path("placed 1.pdf"), out.path("placed 2.pdf"), stage + "/3"}));
    // Somebody replaced one of them since.
    ASSERT_EQ(::unlink(out.path("placed 2.pdf").c_str()), 0);
    out.write("placed 2.pdf", "somebody else's");
    out.write("before.txt", "x");

    scratch s;
    publisher p(countPages);
    ASSERT_TRUE(p.add(s.write("n", "new"), out.path("new.txt")));
    ASSERT_TRUE(p.commit());
    // "placed 1.pdf" is taken back, and the staging folder is gone with its journal and the file
    // that was still waiting in it.
    EXPECT_EQ(tree(out.dir.path()), (std::vector<std::string>{"/before.txt", "/new.txt", "/placed 2.pdf"}));
    EXPECT_EQ(readAll(out.path("placed 2.pdf")), "somebody else's");
}

// A save loop left by an exception half-way leaves nothing behind.
TEST(Publisher, AThrowInTheSaveLoopLeavesTheFolderEmpty) {
    scratch s;
    scratch out;
    // Even numbers are saved loose and odd ones into the new folder. With throwAt 5, files 0, 2
    // and 4 are loose and 1 and 3 are in the folder; with 0 only the folder has been asked for.
    // Unwinding destroys the publisher, which has to clear both kinds.
    auto save = [&](int throwAt) {
        publisher p(countPages);
        auto folder = p.mkdir(out.dir.path(), "parts");
        ASSERT_TRUE(folder);
        for (int i = 0;; ++i) {
            if (i == throwAt) throw std::runtime_error("step failed");
            std::string name = std::to_string(i) + ".txt";
            ASSERT_TRUE(p.add(s.write(name, name), i % 2 ? *folder + "/" + name : out.path(name)));
        }
    };
    for (int throwAt : {0, 1, 2, 5}) {
        EXPECT_THROW(save(throwAt), std::runtime_error) << throwAt;
        EXPECT_EQ(tree(out.dir.path()), std::vector<std::string>{}) << throwAt;
    }
}

TEST(Publisher, AFolderAppearsWholeOnCommit) {
    scratch s;
    scratch out;
    publisher p(countPages);
    auto folder = p.mkdir(out.dir.path(), "r - split");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, out.path("r - split"));
    for (int i = 1; i <= 3; ++i) {
        std::string name = "r - page " + std::to_string(i) + ".pdf";
        ASSERT_TRUE(p.add(s.write(name, minimalPDF()), *folder + "/" + name));
    }
    ASSERT_TRUE(p.add(s.write("again", minimalPDF()), *folder + "/r - page 1.pdf"));  // a name used twice
    auto before = tree(out.dir.path());
    // Four files and the staging folder that holds them make 5 entries. The folder's own path is
    // the prefix of the others, so it sorts first.
    ASSERT_EQ(before.size(), 5u);  // only the hidden staging folder so far
    EXPECT_TRUE(before[0].starts_with("/.tarvelo-stage-")) << before[0];

    out.write("r - split", "somebody took the name meanwhile");
    // The name was free when mkdir answered but isn't any more, so the commit picks the next one.
    // The paths in dirs and files change with it; code that reports them should read them after
    // the commit, not reuse the path that mkdir returned.
    ASSERT_TRUE(p.commit());
    std::string made = out.path("r - split (2)");
    EXPECT_EQ(p.dirs, std::vector<std::string>{made});
    EXPECT_EQ(p.files, (std::vector<std::string>{made + "/r - page 1.pdf", made + "/r - page 2.pdf",
                                                 made + "/r - page 3.pdf", made + "/r - page 1 (2).pdf"}));
    // Sorted order differs from the order of adding: a space sorts before a dot, so "page 1
    // (2).pdf" comes before "page 1.pdf".
    EXPECT_EQ(tree(out.dir.path()),
              (std::vector<std::string>{"/r - split", "/r - split (2)", "/r - split (2)/r - page 1 (2).pdf",
                                        "/r - split (2)/r - page 1.pdf", "/r - split (2)/r - page 2.pdf",
                                        "/r - split (2)/r - page 3.pdf"}));
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The finished folder must have the mode of an ordinary new one, without the staging folder's
    // private bits: 0755 under a umask of 022, or 0700 under 077. The umask can be read only by
    // setting it, so the lambda sets 0 and at once puts the old value back.
    EXPECT_EQ(st.st_mode & 07777, 0755 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

TEST(Publisher, OneSaveMakingTwoFoldersOfOneName) {
    scratch s;
    scratch out;
    publisher p(countPages);
    // Nothing is on disk under this name yet, so the second call has to take the first one's
    // planned name into account.
    auto a = p.mkdir(out.dir.path(), "x - split"), b = p.mkdir(out.dir.path(), "x - split");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, out.path("x - split (2)"));
    ASSERT_TRUE(p.add(s.write("1", "one"), *a + "/p.txt"));
    ASSERT_TRUE(p.add(s.write("2", "two"), *b + "/p.txt"));
    ASSERT_TRUE(p.commit());
    EXPECT_EQ(readAll(out.path("x - split/p.txt")), "one");
    EXPECT_EQ(readAll(out.path("x - split (2)/p.txt")), "two");
}

// Saves running at once under one folder name each get a folder of their own.
TEST(Publisher, ParallelSavesUnderOneName) {
    scratch s;
    scratch out;
    constexpr int saves = 8, files = 3;
    // One slot per thread, sized beforehand, so each thread writes its own element and needs no
    // lock. The texts are compared after the join.
    std::vector<std::string> errors(saves);
    std::vector<std::thread> threads;
    for (int k = 0; k < saves; ++k)
        threads.emplace_back([&, k] {
            publisher p(countPages);
            auto folder = p.mkdir(out.dir.path(), "same");
            if (!folder) return void(errors[k] = folder.error().text());
            for (int i = 0; i < files; ++i) {
                // Each file contains the number of its save, and the source name joins save and
                // file number, so the threads don't overwrite each other's sources.
                std::string src = s.write(std::to_string(k) + "-" + std::to_string(i), std::to_string(k));
                if (auto a = p.add(src, *folder + "/" + std::to_string(i) + ".txt"); !a)
                    return void(errors[k] = a.error().text());
            }
            if (auto c = p.commit(); !c) errors[k] = c.error().text();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors, std::vector<std::string>(saves));
    // Each folder must hold files of one save only, and 8 different owners show that no save lost
    // its folder to another. The names run from "same" to "same (8)" without a gap. Each folder
    // counts as 4 entries with its 3 files, 32 in all, so no staging folder is left either.
    std::set<std::string> owners;
    for (int k = 1; k <= saves; ++k) {
        std::string folder = out.path(k == 1 ? "same" : "same (" + std::to_string(k) + ")");
        std::string owner = readAll(folder + "/0.txt");
        for (int i = 1; i < files; ++i) EXPECT_EQ(readAll(folder + "/" + std::to_string(i) + ".txt"), owner) << folder;
        owners.insert(owner);
    }
    EXPECT_EQ(owners.size(), static_cast<size_t>(saves));
    EXPECT_EQ(tree(out.dir.path()).size(), static_cast<size_t>(saves * (files + 1)));
}

// The parent is a plain file, so the folder can't be made. The error comes from mkdir itself,
// before any result is added, and names the full path that was wanted.
TEST(Publisher, MkdirFailureIsASaveError) {
    scratch out;
    std::string file = out.write("file", "x");
    publisher p(countPages);
    auto r = p.mkdir(file, "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "couldn't save to " + file +
                                    "/sub. Check that the folder exists, you can write to it and the disk isn't full. "
                                    "(not a directory)");
    EXPECT_TRUE(p.dirs.empty());
}

// A converter that ran out of room leaves an empty or cut-off file; the
// user is told that the disk is full, naming the temporary folder.
TEST(Publisher, AFullDiskIsNamed) {
    tmpfsMount full("1m");
    if (!full.mounted) GTEST_SKIP() << "can't mount a tmpfs here";
    scratch out;
    // Both files are made before the disk is filled, since afterwards there would be no room for
    // the 40 bytes of the cut-off one.
    std::ofstream(full.path + "/empty.pdf");
    std::ofstream(full.path + "/cut.pdf") << minimalPDF().substr(0, 40);
    full.fill();
    const std::string want = "the disk that holds " + tempDir() + " is full";
    for (const char* name : {"empty.pdf", "cut.pdf"}) {
        publisher p(countPages);
        auto r = p.add(full.path + "/" + name, out.path(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), std::string("couldn't make ") + name + ": " + want);
    }
    ::unlink((full.path + "/filler").c_str());
    publisher p(countPages);
    // With the filler gone the same empty file gets the ordinary message, so it is the lack of
    // space, not the empty file, that leads to the other one.
    EXPECT_EQ(p.add(full.path + "/empty.pdf", out.path("empty.pdf")).error().text(),
              "the converter produced an empty file for empty.pdf");

    // A write that meets the full disk says so too.
    full.fill();
    // The source fills the buffer each time and doesn't report an end, so the call can finish only
    // through the failed write.
    auto w = writeFileFrom(full.path + "/more", [](char* buf, size_t cap) -> outcome<size_t> {
        std::fill(buf, buf + cap, 'x');
        return cap;
    });
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), want);
}

// An output folder on another file system that fills up during the copy:
// the message names it, and nothing of the copy is left.
TEST(Publisher, AFullOutputFolderLeavesNothing) {
    tmpfsMount small("256k");
    if (!small.mounted) GTEST_SKIP() << "can't mount a tmpfs here";
    scratch s;
    {
        publisher p(countPages);
        // 1 MiB can't fit into 256 KiB, so the copy breaks off in the middle. The zip name keeps
        // the PDF check out of the way.
        auto r = p.add(s.write("big.zip", std::string(1 << 20, 'z')), small.path + "/big.zip");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "couldn't save to " + small.path +
                                        ". Check that the folder exists, you can write to it and the disk isn't full. "
                                        "(the disk that holds " + small.path + " is full)");
    }
    EXPECT_EQ(tree(small.path), std::vector<std::string>{});
}

// An empty list of files is written as null, not as [], and an empty note is left out altogether.
TEST(Result, JsonShape) {
    EXPECT_EQ((result{{}, "/out", ""}).json().dump(), R"({"files":null,"dir":"/out"})");
    EXPECT_EQ((result{{"/out/a.pdf"}, "/out", "1 file"}).json().dump(),
              R"({"files":["/out/a.pdf"],"dir":"/out","note":"1 file"})");
}

TEST(WriteFileFrom, NoFileAfterAFailure) {
    scratch s;
    int calls = 0;
    auto failing = [&](char* buf, size_t cap) -> outcome<size_t> {
        // Two full buffers are delivered before the failure, so a partly written file has to be
        // removed, not just an empty one.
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
    // Returning 0 marks the end of the data. With room for all 3 bytes the first call returns 3,
    // and the second finds nothing left and returns 0.
    ASSERT_TRUE(writeFileFrom(s.path("whole"), [&](char* buf, size_t cap) -> outcome<size_t> {
        size_t n = std::min(cap, data.size() - at);
        std::copy_n(data.data() + at, n, buf);
        at += n;
        return n;
    }));
    EXPECT_EQ(readAll(s.path("whole")), "abc");
    EXPECT_FALSE(writeFileFrom(s.path("no/such/folder"), failing));
}

// A missing file and an empty one give the same 0, so a caller that must tell them apart needs a
// separate test for existence.
TEST(FileSize, ZeroWhenMissing) {
    scratch s;
    EXPECT_EQ(fileSize(s.path("missing")), 0);
    EXPECT_EQ(fileSize(s.write("empty", "")), 0);
    EXPECT_EQ(fileSize(s.write("four", "1234")), 4);
}
