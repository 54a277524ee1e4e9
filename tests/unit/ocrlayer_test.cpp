/*
 * Checks the parts of an invisible text layer: a font without outlines, the hex codes that write
 * text in it, the test that recognises an existing layer, and the operators that place recognised
 * words. The font is loaded with FreeType, so its tables are judged by an independent reader.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>

#include "pdftools/glyphless.h"
#include "pdftools/textlayer.h"

using namespace tarvelo;

TEST(Glyphless, FreeTypeReadsTheProgram) {
    const std::string program = glyphlessProgram();
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()), FT_Long(program.size()), 0, &face), 0);
    EXPECT_EQ(face->num_glyphs, 1);
    EXPECT_EQ(face->units_per_EM, 1000);
    EXPECT_EQ(face->ascender, 1000);
    // Without scaling, the advance comes back in font units: 500 of 1000 is half an em for each
    // code.
    ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face->glyph->advance.x, 500);
    EXPECT_EQ(face->glyph->outline.n_points, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // The whole font sums to the value head's adjustment aims at.
    uint32_t sum = 0;
    for (size_t i = 0; i < program.size(); i += 4) {
        uint32_t word = 0;
        // Reads big-endian words and fills the last one with zero bytes if the program's length
        // isn't a multiple of four.
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < program.size() ? uint8_t(program[i + k]) : 0);
        sum += word;
    }
    EXPECT_EQ(sum, 0xB1B0AFBAu);
}

TEST(Glyphless, CodesAreUTF16Units) {
    struct {
        std::string text, hex;
        size_t codes;
    } cases[] = {
        {"Ab", "<00410062>", 2},
        {"\u00e9\u05d0\u4e2d", "<00E905D04E2D>", 3},
        {"\U0001F600", "<FFFD>", 1},  // two codes would read back as two characters
        {"a\xff", "<0061FFFD>", 2},
        {"", "<>", 0},
    };
    for (const auto& c : cases) {
        auto got = glyphlessCodes(c.text);
        EXPECT_EQ(got.hex, c.hex) << c.text;
        EXPECT_EQ(got.codes, c.codes) << c.text;
    }
}

TEST(TextLayer, OnlyInvisibleTextCountsAsALayer) {
    struct {
        const char* ops;
        bool layer;
    } cases[] = {
        {"q 1 0 0 1 0 0 cm 3 Tr BT /F 12 Tf 50 Tz 1 0 0 1 5 5 Tm <0041> Tj ET Q", true},
        {"BT 3 Tr /F 12 Tf (a) Tj ET", true},
        {"BT /F 12 Tf (a) Tj ET", false},                         // visible text
        {"3 Tr BT /F 12 Tf (a) Tj ET 0 0 10 10 re f", false},     // paints
        {"q 3 Tr Q BT /F 12 Tf (a) Tj ET", false},                // the mode went with Q
        {"q 3 Tr BT /F 12 Tf (a) Tj ET", false},                  // leaves a state saved
        {"q 1 0 0 1 0 0 cm Q", false},                            // shows nothing
        {"3 Tr BT /F 12 Tf (a) Tj ET /Im0 Do", false},
    };
    QPDF pdf;
    pdf.emptyPDF();
    for (const auto& c : cases) EXPECT_EQ(invisibleTextOnly(pdf.newStream(c.ops)), c.layer) << c.ops;
}

TEST(TextLayer, WordsStretchToTheirBoxesOnTheirLine) {
    // "Hi" is 120 - 100 = 20 high, which gives the font size, and its baseline is 200 - 120 = 80
    // from the bottom. Two codes of half an em are 20 wide at that size, so a box 40 wide needs
    // 200 Tz. The word without text and the one whose box has no width write nothing.
    std::vector<ocrWord> words{{"Hi", 10, 50, 100, 120}, {"", 0, 5, 0, 5}, {"x", 40, 40, 100, 120}};
    EXPECT_EQ(textLayerOps(words, 200, "/OCR"),
              "3 Tr\nBT /OCR 20 Tf 200 Tz 1 0 0 1 10 80 Tm <00480069> Tj ET\n");
}
