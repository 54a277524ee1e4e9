/*
 * Checks how raw form values become text options, with a fallback for what isn't accepted, and
 * which characters make a text count as needing shaping.
 */
#include <gtest/gtest.h>

#include "textpdf/scripts.h"
#include "textpdf/textoptions.h"

using namespace tarvelo;

// Sizes from 6 to 36 are accepted, both ends included; anything else, even a number with a space
// or unit attached, becomes 11. Family names match by exact case: cssFamily gives an empty string
// for an unknown one, while textOptionsOf falls back to Sans.
TEST(TextOptions, FormValues) {
    const std::pair<const char*, double> sizes[] = {{"10.5", 10.5}, {"6", 6},  {"36", 36}, {"5", 11},   {"37", 11},
                                                    {"abc", 11},     {"", 11}, {"NaN", 11}, {"inf", 11}, {" 12", 11},
                                                    {"12pt", 11},    {"0x10", 11}};
    for (auto [in, want] : sizes) EXPECT_EQ(fontSizeOf(in), want) << in;
    EXPECT_EQ(cssFamily("serif"), "");
    EXPECT_EQ(cssFamily("Courier"), "");
    EXPECT_EQ(cssFamily("Mono"), R"(Consolas, "Courier New", "Noto Sans Mono", "MS Gothic", monospace)");
    const std::pair<const char*, const char*> families[] = {{"Serif", "Serif"}, {"Mono", "Mono"}, {"serif", "Sans"},
                                                            {"Courier", "Sans"}, {"", "Sans"}};
    for (auto [in, want] : families) EXPECT_EQ(textOptionsOf("12", in).family, want) << in;
    EXPECT_EQ(textOptionsOf("12", "Mono").size, 12);
}

// One character from U+0900 to U+109F or U+1780 to U+17FF is enough. U+10900 would pass for U+0900
// if cut to 16 bits.
TEST(Scripts, NeedsShaping) {
    const std::pair<const char*, bool> scripts[] = {
        {"नमस्ते", true}, {"สวัสดี", true}, {"ខ្មែរ", true}, {"မြန်မာ", true}, {"a ش א 中", false}, {"Ωmega", false},
        // the edges of both blocks
        {"\u08FF", false}, {"\u0900", true}, {"\u109F", true}, {"\u10A0", false}, {"\u177F", false},
        {"\u1780", true}, {"\u17FF", true}, {"\u1800", false}, {"\U00010900", false}};
    for (auto [text, want] : scripts) EXPECT_EQ(needsShaping(text), want) << text;
}
