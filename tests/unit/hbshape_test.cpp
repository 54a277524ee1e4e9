#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "textpdf/hbshape.h"

using namespace tarvelo;

namespace {

const std::string noto = "/usr/share/fonts/truetype/noto/";

void expectSameGlyphs(const std::vector<shapedGlyph>& got, const std::vector<shapedGlyph>& want,
                      const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].glyph, want[i].glyph) << what << " glyph " << i;
        EXPECT_EQ(got[i].cluster, want[i].cluster) << what << " glyph " << i;
        EXPECT_DOUBLE_EQ(got[i].advance, want[i].advance) << what << " glyph " << i;
        EXPECT_DOUBLE_EQ(got[i].dx, want[i].dx) << what << " glyph " << i;
        EXPECT_DOUBLE_EQ(got[i].dy, want[i].dy) << what << " glyph " << i;
    }
}

double advances(const std::vector<shapedGlyph>& glyphs) {
    double sum = 0;
    for (const shapedGlyph& g : glyphs) sum += g.advance;
    return sum;
}

} // namespace

// Shaped a word at a time, from the cache or not, a line comes out as the
// shaper gives it whole: the same glyphs at the same places, each naming
// the characters it stands for in the line. Hebrew is in visual order, as
// the writer gets it.
TEST(ShapeCache, WordsAtATimeMatchTheWholeLine) {
    const struct {
        std::string font, line;
    } cases[] = {
        {"NotoSansDevanagari-Regular.ttf", "क्षत्रिय हिन्दी  किताब क्षत्रिय   हिन्दी"},
        {"NotoSansDevanagari-Regular.ttf", " प्रधानमंत्री स्वतंत्रता "},
        {"NotoSansHebrew-Regular.ttf", "םָלוֹע םוֹלָשׁ םָלוֹע"},
        {"NotoSansThai-Regular.ttf", "สวัสดีชาวโลก น้ำใจ สวัสดีชาวโลก"},
        {"NotoSansTamil-Regular.ttf", "தமிழ் மொழி கொண்டு தமிழ்"},
    };
    for (const auto& c : cases) {
        const fontSource& f = loadFont(noto + c.font);
        ASSERT_TRUE(f.ok) << c.font << ": " << f.missing;
        const std::u32string line = toRunes(c.line);
        const std::vector<shapedGlyph> whole = shapeRun(f, line);
        shapeCache cache;
        for (const char* round : {"first", "cached"}) {
            expectSameGlyphs(cache.shape(f, line), whole, c.line + " (" + round + ")");
            EXPECT_DOUBLE_EQ(cache.symbols(f, line), advances(whole)) << c.line;
        }
    }
}

// A text of ever new words fills the cache, which then starts again:
// words shaped before and after give the same glyphs.
TEST(ShapeCache, StaysRightWhenFull) {
    const fontSource& f = loadFont(noto + "NotoSansDevanagari-Regular.ttf");
    ASSERT_TRUE(f.ok) << f.missing;
    const std::u32string probe = toRunes("क्षत्रिय हिन्दी");
    const std::vector<shapedGlyph> want = shapeRun(f, probe);
    shapeCache cache;
    expectSameGlyphs(cache.shape(f, probe), want, "before");
    // Three consonants and a vowel sign: about 100,000 words of four glyphs.
    std::u32string word;
    for (char32_t a = U'क'; a <= U'ह'; ++a)
        for (char32_t b = U'क'; b <= U'ह'; ++b)
            for (char32_t c = U'क'; c <= U'ह'; ++c)
                for (char32_t v : {U'ि', U'े'}) {
                    word = {a, b, c, v};
                    cache.symbols(f, word);
                }
    expectSameGlyphs(cache.shape(f, probe), want, "after");
}
