/*
 * Checks the way of a font from file to use: extraction from a collection, the candidate list for
 * a family, loading through loadFont, and the trial in a separate process. Small fonts and
 * collections are built byte by byte with be16, be32 and collection, so that each broken case
 * differs from a good one in a known place. loadFont remembers its results for the whole process,
 * so tests that need a fresh load use paths in new scratch folders. Some tests also need fonts
 * installed on the system, or the program named by TARVELO_BIN.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/embedded.h"
#include "base/workdir.h"
#include "fixture.h"
#include "pdfcheck.h"
#include "textpdf/fontcache.h"
#include "textpdf/fontlists.h"
#include "textpdf/fonttrial.h"
#include "textpdf/ttc.h"
#include "textpdf/writer.h"

using namespace tarvelo;

namespace {

// The braces make a string of exactly four characters, zero bytes included: 0x00010000 gives 00 01
// 00 00.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }

// The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the higher bits.
// Nothing checks the range, so i + 3 must lie inside d.
uint32_t at32(const std::string& d, size_t i) {
    return uint32_t(uint8_t(d[i])) << 24 | uint32_t(uint8_t(d[i + 1])) << 16 | uint32_t(uint8_t(d[i + 2])) << 8 |
           uint8_t(d[i + 3]);
}

struct table {
    std::string tag, data;
};

// A collection of fonts fonts sharing one directory, each table preceded
// by one stray byte so that no table starts on a multiple of 4.
std::string collection(const std::vector<table>& tables, uint32_t fonts = 1) {
    // The header takes 12 bytes and each font 4 more for its offset, so the directory is at 16 for
    // one font and at 24 for three.
    uint32_t dir = 12 + 4 * fonts;
    std::string out = "ttcf" + be32(0x00010000) + be32(fonts);
    for (uint32_t i = 0; i < fonts; ++i) out += be32(dir);
    out += be32(0x00010000) + be16(uint16_t(tables.size())) + be16(0) + be16(0) + be16(0);
    // Table data begins after the 12-byte directory header and 16 bytes for each record: at 92 for
    // one font with four tables.
    uint32_t data = dir + 12 + 16 * uint32_t(tables.size());
    std::string body;
    for (size_t i = 0; i < tables.size(); ++i) {
        // Added before the offset is taken, so the record points past the stray byte. With
        // someTables and one font the tables start at 93, 99, 107 and 110.
        body += 'x';
        out += tables[i].tag + be32(0xC0DE0000 + uint32_t(i)) + be32(data + uint32_t(body.size())) +
               be32(uint32_t(tables[i].data.size()));
        body += tables[i].data;
    }
    return out + body;
}

// The lengths 5, 7, 2 and 1 call for 3, 1 and 2 bytes of padding between the tables, so each
// possible amount occurs.
const std::vector<table> someTables = {{"cmap", "abcde"}, {"glyf", "0123456"}, {"head", "hh"}, {"loca", "L"}};

// The lookup is dereferenced unchecked, so name must be a font that is built in.
std::string embedded(const std::string& name) { return std::string(*embeddedFile("fonts/" + name)); }

} // namespace

TEST(ExtractTTC, AlignsTablesAndKeepsRecords) {
    for (uint32_t fonts : {1u, 3u}) {
        std::string ttc = collection(someTables, fonts);
        // Asks for the last font, so with three fonts the index is 2 and the offset read is not
        // the first one.
        auto got = extractTTC(ttc, fonts - 1);
        ASSERT_TRUE(got) << got.error().text();
        const std::string& f = *got;
        EXPECT_EQ(f.substr(0, 4), be32(0x00010000));
        // Where the previous table ended, at first the end of the directory. For someTables it
        // starts at 76; the tables then land at 76, 84, 92 and 96, and the font is 97 bytes long.
        size_t end = 12 + 16 * someTables.size();
        for (size_t i = 0; i < someTables.size(); ++i) {
            size_t rec = 12 + 16 * i;
            uint32_t off = at32(f, rec + 8), len = at32(f, rec + 12);
            EXPECT_EQ(f.substr(rec, 4), someTables[i].tag);
            EXPECT_EQ(at32(f, rec + 4), 0xC0DE0000 + i) << "checksum copied";
            EXPECT_EQ(off % 4, 0u);
            EXPECT_EQ(off, (end + 3) / 4 * 4) << "table " << i << " follows the previous one";
            EXPECT_EQ(f.substr(end, off - end), std::string(off - end, '\0'));
            EXPECT_EQ(f.substr(off, len), someTables[i].data);
            end = off + len;
        }
        EXPECT_EQ(f.size(), end) << "no padding after the last table";
    }
}

TEST(ExtractTTC, RefusesBrokenCollections) {
    std::string good = collection(someTables, 2);
    std::string pastEnd = collection({{"glyf", "0123"}});
    // The only table is last in the file, so its record now reaches one byte past the end.
    pastEnd.resize(pastEnd.size() - 1);
    std::string farOffset = good;
    // Bytes 12 to 15 hold the first font's offset. It now points 4 bytes before the end, where a
    // 12-byte directory header doesn't fit.
    farOffset.replace(12, 4, be32(uint32_t(good.size()) - 4));
    std::string longDir = collection({{"glyf", "0123"}});
    // With one font the directory is at 16 and its table count at 20. Forty records would take 640
    // bytes, and the whole file has 49.
    longDir.replace(16 + 4, 2, be16(40));
    // The first case ends inside the first font's offset. The third claims nine fonts but holds a
    // single offset, so index 3 is within the claimed count and must still be refused.
    const struct {
        std::string data;
        uint32_t index;
        const char* want;
    } cases[] = {
        {good.substr(0, 15), 0, "bad font collection"},
        {good, 2, "font index out of range"},
        {"ttcf" + be32(0x00010000) + be32(9) + be32(24), 3, "font index out of range"},
        {farOffset, 0, "bad font offset"},
        {pastEnd, 0, "bad table"},
        {longDir, 0, "bad table directory"},
    };
    for (const auto& c : cases) {
        auto got = extractTTC(c.data, c.index);
        ASSERT_FALSE(got) << c.want;
        EXPECT_EQ(got.error().text(), c.want);
    }
}

TEST(HasTable, StopsAtRecordsPastTheEnd) {
    // The count says two records, but only the first is whole: it fills bytes 12 to 27, and the
    // second stops after its tag at byte 32.
    std::string font = be32(0x00010000) + be16(2) + std::string(6, '\0') + "loca" + std::string(12, '\0') + "glyf";
    EXPECT_TRUE(hasTable(font, "loca"));
    EXPECT_FALSE(hasTable(font, "glyf")) << "the second record is cut short";
    EXPECT_FALSE(hasTable("short", "loca"));
}

TEST(CandidateFonts, FamiliesEndWithTheEmbeddedFonts) {
    const auto& sys = systemFontFiles();
    const struct {
        const char* family;
        std::vector<std::string> tail;
    } cases[] = {
        {"Sans", {"builtin:DejaVuSans.ttf"}},
        {"Serif", {"builtin:DejaVuSerif.ttf", "builtin:DejaVuSans.ttf"}},
        {"Mono", {"builtin:DejaVuSansMono.ttf", "builtin:DejaVuSans.ttf"}},
        {"Courier", {"builtin:DejaVuSans.ttf"}},
    };
    for (const auto& c : cases) {
        auto got = candidateFonts(c.family);
        // A family the system list doesn't have, as Courier may be, counts as having no fonts of
        // its own; at() alone would throw for it.
        size_t own = sys.families.count(c.family) ? sys.families.at(c.family).size() : 0;
        // The order is the family's own fonts, the shared fallbacks, then the embedded ones. The
        // size must hold before going on, since the iterators below would otherwise leave the
        // vector.
        ASSERT_EQ(got.size(), own + sys.fallback.size() + c.tail.size()) << c.family;
        EXPECT_EQ(std::vector<std::string>(got.end() - c.tail.size(), got.end()), c.tail) << c.family;
        EXPECT_EQ(std::vector<std::string>(got.begin() + own, got.begin() + own + sys.fallback.size()), sys.fallback);
    }
}

TEST(CandidateFonts, ReachEveryInstalledScript) {
    auto fonts = candidateFonts("Sans");
    // One pop is enough because the list for Sans ends with a single embedded font.
    fonts.pop_back();  // system fonts only
    for (char32_t c : {U'A', U'λ', U'Ж', U'א', U'ب', U'中', U'あ', U'한', U'क', U'ก'}) {
        bool found = false;
        for (const auto& f : fonts)
            if ((found = loadFont(f).has(c))) break;
        EXPECT_TRUE(found) << "no installed font has U+" << std::hex << uint32_t(c);
    }
}

// The fonts that the search for a character passes over without loading
// them really lack it, and the one it stops at is never passed over; the
// fonts before the first with Devanagari are passed over.
TEST(CandidateFonts, FontconfigPassesOverOnlyFontsWithoutTheCharacter) {
    auto fonts = candidateFonts("Sans");
    for (char32_t c : {U'A', U'א', U'中', U'क', U'\u0951'}) {
        size_t passed = 0;
        for (const auto& f : fonts) {
            const bool lacks = listedWithout(f, c);
            passed += lacks;
            // The font is loaded even when it is listed as lacking the character; that is how a
            // wrong listing comes to light.
            if (loadFont(f).has(c)) {
                EXPECT_FALSE(lacks) << f << " has U+" << std::hex << uint32_t(c);
                break;
            }
        }
        // Only this character must have fonts passed over; for the others the first candidate may
        // already have it.
        if (c == U'क') {
            EXPECT_GT(passed, 0u);
        }
    }
}

TEST(LoadFont, ChecksAndRemembersEveryCandidate) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string sans = embedded("DejaVuSans.ttf");
    std::string cff = sans;
    // The first "glyf" in the file is the tag in the table directory, which comes before the table
    // data. Renaming it leaves a font without that table.
    cff.replace(cff.find("glyf"), 4, "CFF ");
    // Has both the glyf and loca tags but with zero offsets and lengths, so the refusal has to
    // come from FreeType and not from a missing tag.
    std::string bogus = be32(0x00010000) + be16(2) + std::string(6, '\0') + "glyf" + std::string(12, '\0') + "loca" +
                        std::string(12, '\0');
    const struct {
        const char* file;
        std::string data;
        const char* missing;  // "" for a usable font, else the start of the reason
    } cases[] = {
        {"ok.ttf", sans, ""},
        {"cff.otf", cff, "not a TrueType-outline font"},
        {"cut.ttc", collection({{"glyf", "0123"}}).substr(0, 40), "bad table"},
        {"bogus.ttf", bogus, "freetype"},
        {"absent.ttf", "", "open "},
    };
    for (const auto& c : cases) {
        std::string path = work->file(c.file);
        // No data means no file, so absent.ttf fails when it is opened.
        if (!c.data.empty()) writeFile(path, c.data);
        const fontSource& f = loadFont(path);
        EXPECT_EQ(f.ok, std::string(c.missing).empty()) << c.file << ": " << f.missing;
        EXPECT_EQ(f.loaded, f.ok);
        // Only the start is compared, since the rest of a reason can vary.
        EXPECT_TRUE(f.missing.starts_with(c.missing)) << c.file << ": " << f.missing;
        EXPECT_EQ(f.has(U'A'), f.ok) << c.file;
        EXPECT_FALSE(f.has(U'中'));
        EXPECT_EQ(&loadFont(path), &f) << "one entry per candidate";
    }
    // A font that failed stays failed, even once the file is fixed.
    std::string broken = work->file("cff.otf");
    // cff.otf was already requested in the loop, so this good content must go unseen.
    writeFile(broken, sans);
    EXPECT_FALSE(loadFont(broken).ok);
}

TEST(LoadFont, NamesInOrderOfFirstRequest) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const fontSource& a = loadFont(work->file("a.ttf"));
    const fontSource& b = loadFont(work->file("b.ttf"));
    // The number depends on how many fonts this process has loaded before, so only the step from a
    // to b is fixed. Neither file exists: a failed load takes a name too.
    int n = std::stoi(a.name.substr(1));
    EXPECT_EQ(a.name, "f" + std::to_string(n));
    EXPECT_EQ(b.name, "f" + std::to_string(n + 1));
    EXPECT_EQ(loadFont(work->file("a.ttf")).name, a.name);
}

TEST(LoadFont, TakesTheFirstFontOfACollection) {
    const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    ASSERT_TRUE(std::filesystem::exists(wqy)) << "scripts/install-deps installs fonts-wqy-microhei";
    const fontSource& f = loadFont(wqy);
    ASSERT_TRUE(f.ok) << f.missing;
    // The data kept is the extracted font and not the collection, whose first four bytes would be
    // "ttcf".
    EXPECT_NE(f.data.substr(0, 4), "ttcf");
    EXPECT_TRUE(f.has(U'中') && f.has(U'한') && f.has(U'あ'));
}

TEST(WriterAccepts, RefusesWhatItCannotEmbed) {
    EXPECT_TRUE(writerAccepts(embedded("DejaVuSansMono.ttf")));
    EXPECT_FALSE(writerAccepts("not a font at all"));
    EXPECT_FALSE(writerAccepts(""));
}

TEST(FontTrial, RunsInAProcessOfItsOwnAndOutlivesItsCrash) {
    scratch s;
    const std::string font = embedded("DejaVuSansMono.ttf");
    // Each script stands in for the program. The first saves its input, process id and first
    // argument for the checks below; the others never read the font, and the call must still come
    // back with false.
    const struct {
        const char* name;
        std::string body;
        bool want;
    } cases[] = {
        {"takes", "cat > " + shq(s.path("in")) + "; echo \"$$ $1\" > " + shq(s.path("who")) + "\n", true},
        {"refuses", "exit 1\n", false},
        {"crashes", "kill -SEGV $$\n", false},
        {"hangs", "sleep 600\n", false},
    };
    for (const auto& c : cases) {
        std::string program = s.write(c.name, "#!/bin/sh\n" + c.body);
        // The file is written without execute permission, and the script can't be started until it
        // has it.
        chmod(program.c_str(), 0755);
        // The limit of two seconds is what ends the script that sleeps for 600.
        EXPECT_EQ(trialAccepts(program, font, std::chrono::seconds(2)), c.want) << c.name;
    }
    // Compared inside EXPECT_TRUE, so that a failure doesn't print two whole fonts.
    EXPECT_TRUE(readAll(s.path("in")) == font) << "the font arrives whole on standard input";
    std::string who = readAll(s.path("who"));
    // The file reads like "1234 --font-trial"; the part from the space on is the argument.
    EXPECT_EQ(who.substr(who.find(' ')), " --font-trial\n");
    EXPECT_NE(who, std::to_string(getpid()) + " --font-trial\n") << "not this process";
    // Whatever the trials did, this process goes on loading fonts.
    EXPECT_TRUE(loadFont("builtin:DejaVuSansMono.ttf").ok);
}

TEST(FontTrial, TheProgramRunsItWhenAsked) {
    const char* bin = std::getenv("TARVELO_BIN");
    ASSERT_TRUE(bin) << "CTest sets TARVELO_BIN to the program";
    // Here the real program runs the trial, so its handling of the argument and of standard input
    // is covered too.
    EXPECT_TRUE(trialAccepts(bin, embedded("DejaVuSans.ttf")));
    EXPECT_FALSE(trialAccepts(bin, "not a font at all"));
    EXPECT_FALSE(trialAccepts(bin, ""));
}

TEST(LoadFont, RequestsForOneFontShareOneLoad) {
    scratch s;
    // The path is in a new folder, so no earlier test can have loaded it and the threads compete
    // for the first load.
    std::string path = s.write("same.ttf", embedded("DejaVuSerif.ttf"));
    // Sized before the threads start: each one writes its own element, and the vector never moves
    // them.
    std::vector<const fontSource*> got(4);
    {
        // The jthreads join when this block ends, so every pointer is set before it is read below.
        std::vector<std::jthread> threads;
        for (auto& g : got) threads.emplace_back([&g, &path] { g = &loadFont(path); });
    }
    for (const fontSource* f : got) {
        EXPECT_EQ(f, got[0]);
        EXPECT_TRUE(f->ok) << f->missing;
    }
}
