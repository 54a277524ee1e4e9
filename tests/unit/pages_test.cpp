/*
 * Checks page lists such as "1-3,!2" from typed text to chosen pages. pageSelection removes white
 * space, checks the syntax and splits the list into tokens without knowing the document.
 * selectPages and choosePages then apply those tokens to a page count, and choosePages also
 * reports the runs that lie past the end. A list can therefore pass the first step and fail the
 * second, and the tests keep the two kinds of failure apart.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "pdftools/pages.h"

using namespace tarvelo;

using pages = std::vector<int64_t>;
using tokens = std::vector<std::string>;

TEST(PageSelection, WhiteSpaceRemovedEverywhere) {
    // Space goes even from between digits, so "1 3" is page 13 and not two pages.
    const std::pair<std::string, tokens> cases[] = {
        {" 1-3 , 5 ", {"1-3", "5"}},
        {"1 3", {"13"}},
        {"\t1,\n2\r", {"1", "2"}},
        {"1\u00a0-\u20033,\u30005", {"1-3", "5"}},  // no-break, em and ideographic spaces
        {"", {}},
        {" \u2028\t", {}},
        {"2-l-1,odd", {"2-l-1", "odd"}},
    };
    for (const auto& [text, want] : cases) {
        auto got = pageSelection(text);
        ASSERT_TRUE(got) << quote(text);
        EXPECT_EQ(*got, want) << quote(text);
    }
}

TEST(PageSelection, Syntax) {
    // Only the form is judged here: page 0 and a number of twenty digits pass. "l-2" is one page,
    // two before the last, and not a range, so "2-l-1" is a range that ends one before the last.
    const char* good[] = {
        "even", "odd", "7", "-7", "7-", "3-9", "l", "l-2", "l-2-", "-l", "-l-2", "2-l", "2-l-1",
        "!4", "n4", "!-3", "n3-", "!l", "nl-1-", "!2-l-1", "0", "0-2", "007", "99999999999999999999",
        "1-,!4", "5,1", "1-3,5,even",
    };
    for (const char* s : good) EXPECT_TRUE(pageSelection(s)) << s;
    const char* bad[] = {
        "1;3", "1–3", "Even", "EVEN", "L", "!", "n", ",", "1,", ",1", "1,,2", "!even", "nodd", "!!1",
        "l-", "-", "--1", "1--2", "1-2-3", "l-l", "l-2-3", "-l-", "1-l-", "1-l-l", "a", "abc",
        "1.5", "+1", "-", "x1", "1x", "\xff",
    };
    for (const char* s : bad) EXPECT_FALSE(pageSelection(s)) << quote(s);
}

// Tokens apply from left to right and the result is sorted without repeats. "1-5,!3" drops page 3,
// but in "!3,1-5" the exclusion comes too early and the page is added afterwards. For 5 pages
// "l-2-" starts at 5 - 2 = 3, while "l-5" would be page 0 and chooses nothing. A written 0 does
// stay in the result, though an open start as in "-3" begins at 1.
TEST(PageSelection, Evaluation) {
    const struct {
        const char* list;
        int64_t count;
        pages want;
    } cases[] = {
        {"even", 7, {2, 4, 6}},
        {"odd", 7, {1, 3, 5, 7}},
        {"3", 5, {3}},
        {"9", 5, {}},
        {"-3", 5, {1, 2, 3}},
        {"-9", 5, {1, 2, 3, 4, 5}},
        {"4-", 5, {4, 5}},
        {"6-", 5, {}},
        {"2-4", 5, {2, 3, 4}},
        {"4-9", 5, {4, 5}},
        {"3-1", 5, {}},
        {"l", 5, {5}},
        {"l-1", 5, {4}},
        {"l-1", 1, {}},
        {"l-4", 5, {1}},
        {"l-5", 5, {}},
        {"l-2-", 5, {3, 4, 5}},
        {"l-5-", 5, {}},
        {"-l", 3, {1, 2, 3}},
        {"-l-1", 3, {1, 2}},
        {"-l-3", 3, {}},
        {"2-l", 4, {2, 3, 4}},
        {"2-l-1", 4, {2, 3}},
        {"3-l-2", 4, {}},
        {"1-5,!3", 5, {1, 2, 4, 5}},
        {"1-5,n3", 5, {1, 2, 4, 5}},
        {"!3,1-5", 5, {1, 2, 3, 4, 5}},
        {"5,1", 5, {1, 5}},
        {"1-,!4", 6, {1, 2, 3, 5, 6}},
        {"even,!l", 6, {2, 4}},
        {"1-3,2-4", 5, {1, 2, 3, 4}},
        {"0-2", 5, {0, 1, 2}},
        {"0", 5, {0}},
        {"0,!0", 5, {}},
        {"-0", 5, {}},
        {"0-l", 2, {0, 1, 2}},
        {"13", 20, {13}},
        {"9223372036854775807", 5, {}},
    };
    for (const auto& c : cases) {
        auto toks = pageSelection(c.list);
        ASSERT_TRUE(toks) << c.list;
        auto got = selectPages(*toks, c.count);
        ASSERT_TRUE(got) << c.list;
        EXPECT_EQ(*got, c.want) << c.list << " of " << c.count;
    }
}

TEST(PageSelection, NumbersBeyondSixtyFourBitsFailEvaluation) {
    // The first number is one more than the largest int64_t, which the evaluation cases still
    // accept. An excluded range or an offset from the last page fails in the same way.
    for (const char* list : {"9223372036854775808", "99999999999999999999", "1-99999999999999999999",
                             "l-99999999999999999999", "3,!99999999999999999999-"}) {
        auto toks = pageSelection(list);
        ASSERT_TRUE(toks) << list;
        EXPECT_FALSE(selectPages(*toks, 5)) << list;
    }
}

// Space inside the text stays, and so does a byte that isn't valid UTF-8.
TEST(TrimSpace, UnicodeSpacesAtBothEnds) {
    EXPECT_EQ(trimSpace(" \t1-3, 5\u00a0\n"), "1-3, 5");
    EXPECT_EQ(trimSpace("\u3000"), "");
    EXPECT_EQ(trimSpace("a b"), "a b");
    EXPECT_EQ(trimSpace("\xff "), "\xff");
}

// The cases the page's parser (ui/pagelist.js) runs too, so the two can't
// drift apart.
TEST(PageSelection, SharedCases) {
    std::ifstream in(std::string(TARVELO_FIXTURES) + "/pagelists.json");
    auto cases = nlohmann::json::parse(in).at("cases");
    // Without this, an empty list of cases would pass with nothing compared.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string list = c.at("list");
        const int64_t count = c.at("count");
        std::string got;
        auto toks = pageSelection(list);
        // Both sides are reduced to one string: "syntax" or "number" for the step that failed,
        // otherwise the pages, a bar and the runs past the end. Pages 1 and 2 with nothing past
        // the end give "1 2 |".
        if (!toks) got = "syntax";
        else if (auto chosen = choosePages(*toks, count); !chosen) got = "number";
        else {
            for (int64_t p : chosen->pages) got += std::to_string(p) + " ";
            got += "|";
            for (auto r : chosen->pastEnd) got += " " + runLabel(r);
        }
        std::string want;
        if (c.contains("error")) want = c.at("error");
        else {
            for (int64_t p : c.at("pages")) want += std::to_string(p) + " ";
            want += "|";
            // A case may leave out "pastEnd", which then counts as an empty list.
            for (const std::string r : c.value("pastEnd", nlohmann::json::array())) want += " " + r;
        }
        EXPECT_EQ(got, want) << quote(list) << " of " << count;
    }
}

TEST(PageSelection, PastEndNote) {
    const struct {
        std::vector<pageRun> runs;
        int64_t count;
        const char* want;
    } cases[] = {
        {{{9, 9}}, 4, "page 9 is past the end of \"a.pdf\", which has 4 pages"},
        {{{9, 9}, {12, 12}}, 4, "pages 9 and 12 are past the end of \"a.pdf\", which has 4 pages"},
        {{{9, 12}}, 4, "pages 9-12 are past the end of \"a.pdf\", which has 4 pages"},
        {{{5, 5}, {9, 12}, {15, 15}}, 1, "pages 5, 9-12 and 15 are past the end of \"a.pdf\", which has 1 page"},
    };
    for (const auto& c : cases) EXPECT_EQ(pastEndNote(c.runs, "a.pdf", c.count), c.want);
}
