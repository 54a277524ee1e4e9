#include <gtest/gtest.h>

#include "base/text.h"
#include "textpdf/bidi.h"

using namespace tarvelo;

namespace {

// Capitals A to F stand for the Hebrew letters alef to vav.
std::u32string hebrew(std::string_view s) {
    std::u32string out = toRunes(s);
    for (char32_t& c : out)
        if (c >= U'A' && c <= U'F') c = U'\u05D0' + (c - U'A');
    return out;
}

} // namespace

TEST(VisualOrder, Table) {
    struct row {
        bool rtl;
        const char *line, *visual;
    };
    const row cases[] = {
        {false, "abc ABC", "abc CBA"},
        {true, "ABC 123", "123 CBA"},
        {true, "A(B)", "(B)A"},
        {false, "abc (ABC) def", "abc (CBA) def"},
        {false, "ABC 12", "CBA 12"},
        {false, "ABC 1,5DEF", "CBA FED1,5"},
        {false, "ABC 1;5DEF", "CBA 1;FED5"},
        {true, "ABC abc DEF", "FED abc CBA"},
        {true, "ABC, DEF.", ".FED ,CBA"},
        {true, "12:30 ABC", "CBA 12:30"},
        // Every mirrored pair, in a right-to-left run and outside one.
        {true, "A[B]{C}<D>\u00ABE\u00BB", "\u00ABE\u00BB<D>{C}[B]A"},
        {false, "a[b]{c}<d>\u00ABe\u00BB", "a[b]{c}<d>\u00ABe\u00BB"},
        // Separators join digits only when digits stand on both sides.
        {true, "A 3/4.", ".3/4 A"},
        {true, "A 1. B", "B .1 A"},
        {false, "ABC 1,,2", "CBA 1,,2"},
        // Digits after Latin in a left-to-right paragraph stay put.
        {false, "abc 12 ABC", "abc 12 CBA"},
        // Marks stay right after their base, so that they are drawn on it:
        // Hebrew points, several of them in their order, Arabic harakat, and
        // a Latin accent on a Hebrew letter; Latin accents stay put.
        {false, "x A\u05B8B", "x BA\u05B8"},
        {true, "A\u05C1\u05B8B\u05BC", "B\u05BCA\u05C1\u05B8"},
        {true, "\u0628\u0650\u0633\u0652\u0645\u0650", "\u0645\u0650\u0633\u0652\u0628\u0650"},
        {true, "AB\u0301 C", "C B\u0301A"},
        {false, "e\u0301 A", "e\u0301 A"},
        {true, "\u05B8A", "A\u05B8"},
        // Arabic-Indic digits are numbers, not right-to-left letters.
        {true, "\u0627 \u0661\u0662", "\u0661\u0662 \u0627"},
        {false, "", ""},
        {true, "", ""},
        {true, "   ", "   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toUTF8(visualOrder(hebrew(c.line), c.rtl)), toUTF8(hebrew(c.visual)))
            << (c.rtl ? "rtl " : "ltr ") << c.line;
}

TEST(ParagraphDirection, FirstLetterDecides) {
    const std::pair<const char*, bool> cases[] = {
        {"12 \u05E9\u05DC\u05D5\u05DD", true},
        {"hello \u0645\u0631\u062D\u0628\u0627", false},
        {"(\u0645\u0631\u062D\u0628\u0627) hello", true},
        {"\u05B0abc", false},
        {"\uFEFB", true},
        {"123 !? -", false},
        {"", false},
        {"\u4E2D\u6587 \u05D0", false},
    };
    for (auto [text, rtl] : cases) EXPECT_EQ(paragraphRTL(toRunes(text)), rtl) << text;
}

TEST(IsStrongL, LettersOutsideTheRanges) {
    const std::pair<char32_t, bool> cases[] = {
        {U'a', true},      {U'\u00E9', true},  {U'\u4E2D', true},  {U'\u0416', true},
        {U'\u05D0', false}, {U'\u0628', false}, {U'\uFEFB', false}, {U'\u05B0', false},
        {U'1', false},     {U'\u0301', false}, {U' ', false},      {U'\U0010FFFF', false},
    };
    for (auto [c, want] : cases) EXPECT_EQ(isStrongL(c), want) << std::hex << static_cast<uint32_t>(c);
}
