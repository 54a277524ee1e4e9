#include <gtest/gtest.h>

#include "base/text.h"
#include "textpdf/shape.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

using namespace tarvelo;

namespace {

constexpr char32_t hamza = 0x0621, alef = 0x0627, beh = 0x0628, seen = 0x0633, tatweel = 0x0640,
                   lam = 0x0644, meem = 0x0645, fatha = 0x064E, kasra = 0x0650, shadda = 0x0651;

std::string hex(const std::u32string& s) {
    std::string out;
    char buf[12];
    for (char32_t c : s) {
        std::snprintf(buf, sizeof buf, " %04X", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// The letter and the positional form that ICU's compatibility
// decomposition gives for a presentation form.
std::pair<std::u32string, int32_t> decomposition(char32_t form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString d = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(form)), status);
    std::string utf8;
    d.toUTF8String(utf8);
    return {toRunes(utf8), u_getIntPropertyValue(static_cast<UChar32>(form), UCHAR_DECOMPOSITION_TYPE)};
}

} // namespace

TEST(ShapeArabic, Table) {
    const std::pair<std::u32string, std::u32string> cases[] = {
        {{beh, alef, beh}, U"\uFE91\uFE8E\uFE8F"},
        {{beh, beh, beh}, U"\uFE91\uFE92\uFE90"},
        {{lam, alef}, U"\uFEFB"},
        {{beh, lam, alef}, U"\uFE91\uFEFC"},
        {{seen, lam, alef, meem}, U"\uFEB3\uFEFC\uFEE1"},
        {{lam, fatha, alef}, U"\uFEFB\u064E"},
        {{beh, kasra, beh}, U"\uFE91\u0650\uFE90"},
        {{beh, tatweel, beh}, U"\uFE91\u0640\uFE90"},
        {{beh, hamza, beh}, U"\uFE8F\u0621\uFE8F"},
        {U"\u05E9\u05DC\u05D5\u05DD", U"\u05E9\u05DC\u05D5\u05DD"},
        {U"\u0679\u0688 \u06BE", U"\u0679\u0688 \u06BE"},
        // Persian: peh, gaf, farsi yeh and keheh join like beh; jeh only backwards.
        {U"\u067E\u06AF\u06CC", U"\uFB58\uFB95\uFBFD"},
        {U"\u06A9\u0698\u0686", U"\uFB90\uFB8B\uFB7A"},
        // Letters outside the table, spaces, digits and ZWNJ break joining.
        {{beh, U'\u0679', beh}, U"\uFE8F\u0679\uFE8F"},
        {{beh, U' ', beh, U'1', beh}, U"\uFE8F \uFE8F1\uFE8F"},
        {{beh, U'\u200C', beh}, U"\uFE8F\u200C\uFE8F"},
        // Several marks, and marks before the first letter.
        {{shadda, beh, shadda, fatha, meem, U'\u0670'}, U"\u0651\uFE91\u0651\u064E\uFEE2\u0670"},
        // Lam-alef after a joining letter and after a mark on it; lam before lam-alef.
        {{beh, fatha, lam, shadda, fatha, U'\u0623'}, U"\uFE91\u064E\uFEF8\u0651\u064E"},
        {{lam, lam, U'\u0625'}, U"\uFEDF\uFEFA"},
        {{tatweel, lam, U'\u0622', tatweel}, U"\u0640\uFEF6\u0640"},
        // A lam at the end, or before hamza, has nothing to make a ligature with.
        {{beh, lam}, U"\uFE91\uFEDE"},
        {{lam, hamza, alef}, U"\uFEDD\u0621\uFE8D"},
        {{hamza, hamza}, {hamza, hamza}},
        {U"", U""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(hex(shapeArabic(in)), hex(want)) << hex(in);
}

// Each of the 42 letters in each position must come out as the presentation
// form that Unicode defines for that letter and position; letters that join
// only backwards have no initial or medial form.
TEST(ShapeArabic, FormsAgreeWithUnicode) {
    const std::u32string backwardOnly = U"\u0622\u0623\u0624\u0625\u0627\u0629\u062F\u0630\u0631\u0632\u0648\u0649\u0698";
    std::u32string letters;
    for (char32_t c = 0x0622; c <= 0x063A; ++c) letters += c;
    for (char32_t c = 0x0641; c <= 0x064A; ++c) letters += c;
    letters += U"\u067E\u0686\u0698\u06AF\u06A9\u06CC";
    ASSERT_EQ(letters.size(), 41u);
    for (char32_t c : letters) {
        bool dual = backwardOnly.find(c) == std::u32string::npos;
        const std::pair<std::u32string, int32_t> contexts[] = {
            {{c}, U_DT_ISOLATED},
            {{tatweel, c}, U_DT_FINAL},
            {{c, tatweel}, dual ? U_DT_INITIAL : U_DT_ISOLATED},
            {{tatweel, c, tatweel}, dual ? U_DT_MEDIAL : U_DT_FINAL},
        };
        for (const auto& [in, type] : contexts) {
            std::u32string out = shapeArabic(in);
            ASSERT_EQ(out.size(), in.size());
            char32_t form = out[in[0] == tatweel ? 1 : 0];
            auto [letter, got] = decomposition(form);
            EXPECT_EQ(hex(letter), hex({c})) << hex(in);
            EXPECT_EQ(got, type) << hex(in);
        }
    }
    EXPECT_EQ(hex(shapeArabic(std::u32string{tatweel, hamza, tatweel})), hex({tatweel, hamza, tatweel}));
}

TEST(ShapeArabic, LamAlefLigaturesAgreeWithUnicode) {
    for (char32_t a : {U'\u0622', U'\u0623', U'\u0625', U'\u0627'}) {
        const std::pair<std::u32string, int32_t> contexts[] = {
            {{lam, a}, U_DT_ISOLATED},
            {{beh, lam, a}, U_DT_FINAL},
        };
        for (const auto& [in, type] : contexts) {
            std::u32string out = shapeArabic(in);
            ASSERT_EQ(out.size(), in.size() - 1);
            auto [letters, got] = decomposition(out.back());
            EXPECT_EQ(hex(letters), hex({lam, a}));
            EXPECT_EQ(got, type);
        }
    }
}

// Every form the shaping makes reads back as the letters it was made from.
TEST(ShapeArabic, FormsReadBackAsTheirLetters) {
    const std::pair<std::u32string, std::u32string> cases[] = {
        {U"\u0628\u0627\u0628", U"\u0628\u0627\u0628"},
        {U"\u0628\u0644\u0627", U"\u0628\u0644\u0627"},
        {U"\u0644\u0623", U"\u0644\u0623"},
        {U"\u06AF\u06A9\u06CC\u067E\u0686\u0698", U"\u06AF\u06A9\u06CC\u067E\u0686\u0698"},
        // Marks, tatweel, Hebrew and Latin are no forms: they stand for nothing else.
        {U"\u0628\u0650\u0640\u0628 \u05E9 a", U"\u0628\u0628"},
    };
    for (const auto& [letters, want] : cases) {
        std::u32string back;
        for (char32_t c : shapeArabic(letters)) back += arabicLetters(c);
        EXPECT_EQ(back, want);
    }
}
