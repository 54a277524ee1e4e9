#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/limits.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/workdir.h"
#include "pdfcheck.h"
#include "textpdf/layout.h"
#include "textpdf/tokens.h"

using namespace tarvelo;

namespace {

constexpr double pt = 72 / 25.4;       // points per millimetre
const double leftEdge = 20 * pt, rightEdge = 190 * pt;

// Renders text and checks the file with other readers; the missing count.
int render(const workDir& work, const std::string& text, double size = 11, const std::string& family = "Sans",
           const std::string& title = "t") {
    std::string out = work.file("out.pdf");
    auto n = renderTextPDF(convCtx::start(), title, text, family, out, size);
    EXPECT_TRUE(n) << n.error().text();
    expectSoundPDF(out);
    return n ? *n : -1;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

std::string joined(const std::vector<word>& line) {
    std::string s;
    for (const auto& w : line) s += w.text;
    return s;
}

} // namespace

TEST(Tokens, WordsSpaceRunsAndSingleCJK) {
    const std::pair<std::u32string, std::vector<std::u32string>> cases[] = {
        {U"  ab  cd ", {U"  ", U"ab", U"  ", U"cd", U" "}},
        {U"中文ab c", {U"中", U"文", U"ab", U" ", U"c"}},
        {U"x、。ｙ가", {U"x、。", U"ｙ", U"가"}},
        // Closing marks and small kana never begin a line, opening brackets
        // never end one.
        {U"「中文」。他说：（好）", {U"「中", U"文」。", U"他", U"说：", U"（好）"}},
        {U"ちょっとカップ、ー", {U"ちょっ", U"と", U"カッ", U"プ、ー"}},
        {U"中 。(中)a", {U"中", U" ", U"。", U"(中)a"}},
        {U"a\u00a0b", {U"a\u00a0b"}},
        {U"", {}},
    };
    for (const auto& [in, want] : cases) {
        auto got = tokens(in);
        EXPECT_EQ(std::vector<std::u32string>(got.begin(), got.end()), want) << toUTF8(in);
    }
    // A word too wide for a line is broken between whole clusters: a letter
    // with its marks, and a conjunct over its virama.
    const std::pair<std::u32string, size_t> clusters[] = {
        {U"\u0915\u094D\u0937\u093F\u0924", 4}, {U"e\u0301\u0302x", 3}, {U"\u0E19\u0E49x", 2}, {U"ab", 1},
    };
    for (const auto& [word, end] : clusters) EXPECT_EQ(clusterEnd(word, 0), end) << toUTF8(word);
    EXPECT_TRUE(isBlank(U" \u00a0\u3000"));
    EXPECT_FALSE(isBlank(U" a"));
}

TEST(Layout, LinesPerPage) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::pair<double, int> cases[] = {{11, 45}, {6, 83}, {36, 13}};
    for (auto [size, perPage] : cases) {
        std::string text;
        for (int i = 1; i <= perPage + 1; ++i) text += "line" + std::to_string(i) + "\n";
        render(*work, text, size);
        auto pages = pdfWords(work->file("out.pdf"));
        ASSERT_GE(pages.size(), 2u) << size;
        EXPECT_EQ(linesOf(pages[0]).size(), size_t(perPage)) << size;
        ASSERT_EQ(pages[1].size(), 1u) << size;
        EXPECT_EQ(pages[1][0].text, "line" + std::to_string(perPage + 1));
        EXPECT_NEAR(pages[0][0].xMin, leftEdge, 0.5);
    }
}

TEST(Layout, EmptyTextIsOneEmptyPage) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    for (std::string text : {"", "\n\n", "   "}) {
        EXPECT_EQ(render(*work, text), 0);
        EXPECT_EQ(pdfInfo(work->file("out.pdf"), "Pages"), "1");
        auto pages = pdfWords(work->file("out.pdf"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages[0].empty());
    }
}

TEST(Layout, BreaksLongWordsAndCJKBetweenCharacters) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    // How short of the right edge a full line may end: a character, or two
    // where a closing mark keeps the character before it company.
    const std::pair<std::string, double> cases[] = {
        {repeat("x", 300), 12}, {repeat("中文字", 60), 12}, {repeat("한국어。", 40), 23}};
    for (const auto& [text, slack] : cases) {
        render(*work, text);
        auto lines = linesOf(pdfWords(work->file("out.pdf"))[0]);
        ASSERT_GE(lines.size(), 2u);
        std::string back;
        for (size_t i = 0; i < lines.size(); ++i) {
            back += joined(lines[i]);
            EXPECT_NEAR(lines[i].front().xMin, leftEdge, 0.5);
            EXPECT_LE(lines[i].back().xMax, rightEdge + 0.5);
            if (i + 1 < lines.size()) {
                EXPECT_GT(lines[i].back().xMax, rightEdge - slack) << "line " << i << " filled";
            }
        }
        EXPECT_EQ(back, text);
    }
}

TEST(Layout, SpacesAtBreaksAreDroppedAndIndentationKept) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    render(*work, "    indented\n" + repeat("word     ", 60));
    auto lines = linesOf(pdfWords(work->file("out.pdf"))[0]);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GT(lines[0].front().xMin, leftEdge + 5) << "leading spaces stay";
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NEAR(lines[i].front().xMin, leftEdge, 0.5) << i;
}

TEST(Layout, RightToLeftLinesEndAt190mm) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::string cases[] = {repeat("שלום עולם ", 30), repeat("مرحبا بالعالم ", 25), "123 אבג"};
    for (const auto& text : cases) {
        EXPECT_EQ(render(*work, text), 0);
        auto lines = linesOf(pdfWords(work->file("out.pdf"))[0]);
        ASSERT_FALSE(lines.empty());
        // cairo declares glyph widths in whole thousandths of the size, so
        // readers drift from the placed positions by up to that per glyph.
        for (const auto& l : lines) EXPECT_NEAR(l.back().xMax, rightEdge, 1.2) << joined(l);
    }
}

// Devanagari here is what a PC without a browser gets: unshaped but legible.
TEST(Layout, CharactersWithoutFontShowAsQuestionMarks) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const struct {
        std::string text;
        int missing;
        std::string shown;
    } cases[] = {
        {"a😀b😀c😀", 3, "a?b?c?"},
        {"\U0001D400 bold", 1, "? bold"},
        {"\uE000x", 1, "?x"},
        {"plain", 0, "plain"},
        {"नमस्ते", 0, "नमस्ते"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(*work, c.text), c.missing) << c.text;
        EXPECT_EQ(pdfText(work->file("out.pdf")).substr(0, c.shown.size()), c.shown);
    }
}

TEST(Layout, MetadataAndEmbeddedUnicodeFonts) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string text = "Latin Ελληνικά Русский\nשלום\nمرحبا\n中文 日本語 한국어";
    EXPECT_EQ(render(*work, text, 11, "Serif", "Notes é 中"), 0);
    std::string out = work->file("out.pdf");
    EXPECT_EQ(pdfInfo(out, "Creator"), "Tarvelo 1.0.1");
    EXPECT_EQ(pdfInfo(out, "Title"), "Notes é 中");
    std::string fonts = sh("pdffonts " + shq(out)).out;
    int rows = 0;
    for (size_t at = fonts.find('\n', fonts.find("---")); at != std::string::npos && at + 1 < fonts.size();
         at = fonts.find('\n', at + 1)) {
        std::string row = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("TrueType"), std::string::npos) << row;
        EXPECT_NE(row.find("yes yes yes"), std::string::npos) << "embedded Unicode subset: " << row;
        ++rows;
    }
    EXPECT_GE(rows, 3);
    std::string back = pdfText(out);
    for (std::string s : {"Latin", "Ελληνικά", "Русский", "中文", "日本語", "한국어", "ש", "ל", "ו", "ם"})
        EXPECT_NE(back.find(s), std::string::npos) << s << " in " << back;
}

// Every character comes back as itself, in each family.
TEST(Layout, TextComesBackCharacterForCharacter) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::u32string chars;
    for (auto [from, to] : {std::pair<char32_t, char32_t>{0x21, 0x7E}, {0xA1, 0xAC}, {0xAE, 0x17F}, {0x391, 0x3A1},
                            {0x3A3, 0x3C9}, {0x400, 0x45F}})
        for (char32_t c = from; c <= to; ++c) chars += c;
    std::string text;
    for (size_t i = 0; i < chars.size(); i += 40) text += toUTF8(chars.substr(i, 40)) + "\n";
    for (std::string family : {"Sans", "Serif", "Mono"}) {
        EXPECT_EQ(render(*work, text, 11, family), 0) << family;
        EXPECT_EQ(sh("pdftotext -raw -enc UTF-8 " + shq(work->file("out.pdf")) + " -").out, text + "\f") << family;
    }
}

// Shaped words come back whole and in order, the spaces between them too:
// a conjunct, a vowel sign drawn before its consonant, Thai marks, Latin
// letters with combining accents.
TEST(Layout, ShapedWordsComeBackWhole) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    for (std::string line : {"कृष्ण भारत हिन्द"
                             "ी क्षत्रिय",
                             "สวัสดี น้ำใจ",
                             "café naïve x"}) {
        EXPECT_EQ(render(*work, line + "\n", 11, "Sans"), 0) << line;
        EXPECT_EQ(sh("pdftotext -raw -enc UTF-8 " + shq(work->file("out.pdf")) + " -").out, line + "\n\f") << line;
    }
}

// A glyph that two characters share gives back the character drawn, also
// when the other one was drawn with it first: this font draws alef wasla
// with the glyph of its isolated form.
TEST(Layout, SharedGlyphsKeepTheirCharacters) {
    const fontSource& f = loadFont("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf");
    ASSERT_TRUE(f.ok) << f.missing;
    ASSERT_EQ(f.glyph(U'\u0671'), f.glyph(U'\uFB50'));
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string out = work->file("shared.pdf");
    pdfWriter pdf(out, "t", "t");
    for (std::u32string_view s : {U"\uFB50", U"\u0671"}) {
        pdf.addPage();
        pdf.use(f, 20);
        pdf.place(20, 40, s);
    }
    ASSERT_TRUE(pdf.close());
    expectSoundPDF(out);
    for (auto [page, want] : {std::pair{1, "\uFB50"}, {2, "\u0671"}}) {
        std::string back = sh("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                              " -raw -enc UTF-8 " + shq(out) + " -").out;
        EXPECT_NE(back.find(want), std::string::npos) << "page " << page << ": " << back;
    }
}

TEST(Layout, ConcurrentDocumentsShareTheFontCache) {
    std::vector<std::thread> threads;
    std::vector<std::string> texts(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i, &texts] {
            auto work = workDir::make("tarvelo-test-");
            std::string out = work->file("c.pdf");
            auto n = renderTextPDF(convCtx::start(), "c", repeat("Ωmega Ж אב ب 中 ก क ", 40), i % 2 ? "Mono" : "Sans",
                                   out, 9);
            if (n && *n == 0) texts[size_t(i)] = pdfText(out);
        });
    for (auto& t : threads) t.join();
    for (const auto& t : texts) EXPECT_NE(t.find("Ωmega"), std::string::npos);
}

// The drawing runs behind the layout; a disk that fills up in the middle of
// a long document must still end the conversion with its error.
TEST(Layout, AWriteFailureMidwayIsTheResult) {
    auto work = workDir::make("tarvelo-test-");
    std::string out = work->file("full.pdf");
    std::filesystem::create_symlink("/dev/full", out);
    auto n = renderTextPDF(convCtx::start(), "t", repeat("a line of words that fills pages of text\n", 20000), "Sans",
                           out, 11);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "the disk that holds " + tempDir() + " is full");
}

// A paragraph far longer than the pieces it is laid out in still breaks as
// one: every word once and in order, and every line filled, so that the
// next line's first word would not have fitted on it.
TEST(Layout, AVeryLongParagraphBreaksAsOne) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string text;
    std::vector<std::string> words;
    uint32_t state = 7;
    while (text.size() < 600000) {
        state = state * 1103515245 + 12345;
        words.push_back(std::string(1 + (state >> 16) % 12, static_cast<char>('a' + (state >> 8) % 26)));
        text += words.back() + " ";
    }
    render(*work, text);
    std::vector<std::vector<word>> lines;
    for (const auto& page : pdfWords(work->file("out.pdf")))
        for (auto& l : linesOf(page)) lines.push_back(std::move(l));
    std::vector<std::string> back;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const auto& w : lines[i]) back.push_back(w.text);
        if (i + 1 < lines.size()) {
            const word& next = lines[i + 1].front();
            // The space between them is about 3.5 points.
            EXPECT_GT(lines[i].back().xMax + 3.5 + (next.xMax - next.xMin), rightEdge - 1.5) << "line " << i << " filled";
        }
    }
    EXPECT_EQ(back, words);
}

// Text to PDF writes at most documentPageLimit pages and then stops with a
// message, leaving no file behind.
TEST(Layout, StopsAtThePageLimit) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::string out = work->file("out.pdf");
    // 13 lines a page at 36 points.
    auto n = renderTextPDF(convCtx::start(), "t", std::string(13 * documentPageLimit + 13, '\n'), "Sans", out, 36);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "the PDF would have more than " + std::to_string(documentPageLimit) +
                                    " pages, the most Tarvelo writes in one document. Choose a smaller font size or "
                                    "split the text into several files");
    EXPECT_FALSE(std::filesystem::exists(out));
    auto fits = renderTextPDF(convCtx::start(), "t", std::string(13 * (documentPageLimit - 1), '\n'), "Sans", out, 36);
    ASSERT_TRUE(fits) << fits.error().text();
    EXPECT_EQ(pdfInfo(out, "Pages"), std::to_string(documentPageLimit));
}

// A conversion whose time is up or whose client has gone stops as a page
// begins, and leaves no file; one whose client leaves midway lays out no
// page after that.
TEST(Layout, StopsWhenTheRequestEnds) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    const std::string out = work->file("out.pdf");
    const std::string text = repeat("a line of words that fills pages of text\n", 2000);
    int asked = 0;
    const struct {
        const char* what;
        convCtx ctx;
        const char* want;
    } cases[] = {
        {"time is up", convCtx::start(std::chrono::seconds(0)), "the conversion took longer than its time limit"},
        {"client gone", convCtx::start(requestLimit, [] { return true; }),
         "the request was cancelled, so nothing was saved"},
        {"client leaves at page 3", convCtx::start(requestLimit, [&] { return ++asked == 3; }),
         "the request was cancelled, so nothing was saved"},
    };
    for (const auto& c : cases) {
        auto n = renderTextPDF(c.ctx, "t", text, "Sans", out, 11);
        ASSERT_FALSE(n) << c.what;
        EXPECT_EQ(n.error().text(), c.want) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
    EXPECT_EQ(asked, 3);
}
