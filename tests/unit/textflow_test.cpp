// The whole path a text file takes before layout: bytes, decoding,
// normalisation, direction, shaping and reordering.
#include <gtest/gtest.h>

#include "base/text.h"
#include "textpdf/bidi.h"
#include "textpdf/decode.h"
#include "textpdf/shape.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

using namespace tarvelo;

namespace {

std::string readFixture(const char* name) {
    std::ifstream in(std::string(TARVELO_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline takes off the newline, so a final one adds no empty last entry, while blank lines inside
// the text stay as empty strings.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string utf16(const std::string& text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    auto unit = [&](char32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    };
    for (char32_t c : toRunes(text)) {
        if (c < 0x10000) {
            unit(c);
        } else {
            // Above U+FFFF a character takes two units: U+1F600 leaves F600 after the subtraction,
            // which gives D83D and DE00, or the bytes 3D D8 00 DE in little-endian order.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

} // namespace

// Hebrew, Arabic with marks and lam-alef, Persian letters and digits, Latin
// and numbers in both paragraph directions; the visual lines were worked out
// by hand.
TEST(TextFlow, MultilingualFixture) {
    const std::string text = readFixture("multilingual.txt");
    const std::vector<std::string> want = paragraphs(readFixture("multilingual.visual.txt"));
    ASSERT_FALSE(text.empty());

    const std::pair<const char*, std::string> encodings[] = {
        {"UTF-8", text},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text},
        {"UTF-8 with CR LF and a mark", "\xEF\xBB\xBF" + crlf(text)},
        {"UTF-16LE", utf16(text, true)},
        {"UTF-16BE", utf16(crlf(text), false)},
    };
    for (const auto& [name, bytes] : encodings) {
        decodedText d = decodeText(bytes);
        EXPECT_FALSE(d.singleByte) << name;
        // Comparing with the fixture itself means that the file has to be stored already
        // normalised, with plain newlines; otherwise all five encodings fail here.
        EXPECT_EQ(normalizeText(d.text), text) << name;
    }

    const std::vector<std::string> lines = paragraphs(text);
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u32string p = toRunes(lines[i]);
        // Shaping comes before reordering because a letter's form depends on its neighbours in
        // reading order. The direction is likewise taken from the unshaped paragraph.
        EXPECT_EQ(toUTF8(visualOrder(shapeArabic(p), paragraphRTL(p))), want[i]) << lines[i];
    }
}

// Arbitrary bytes, biased towards marks, surrogates, Arabic and Hebrew
// letters and bidi-relevant punctuation: the output is always valid UTF-8,
// control-free after normalisation, and shaping and reordering keep every
// character.
TEST(TextFlow, ArbitraryBytes) {
    const std::string pieces[] = {
        "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\x3D\xD8", "\x00\xDC", "\r", "\n", "\t", "\f",
        "\xD9\x84", "\xD8\xA7", "\xD8\xA3", "\xD9\x8E", "\xD9\x80", "\xD8\xA1", "\xDB\x8C", "\xD8\xA8",
        "\xD7\x90", "\xD6\xB8", "1", ":", ",", " ", "(", "]", "\xC2\xAB", "a", "\x81", "\xE2\x80\x8C",
    };
    // Left at its default seed, the generator gives the same numbers on every run, so a failing
    // input comes up again.
    std::mt19937 gen;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int k = std::uniform_int_distribution<>(0, 40)(gen); k > 0; --k) {
            if (gen() % 3 == 0) bytes += static_cast<char>(gen() & 0xFF);
            else bytes += pieces[gen() % std::size(pieces)];
        }
        decodedText d = decodeText(bytes);
        // Text that comes back unchanged from the trip to runes and back counts as valid UTF-8.
        ASSERT_EQ(toUTF8(toRunes(d.text)), d.text) << testing::PrintToString(bytes);
        if (d.singleByte) {
            // Read as single bytes, each byte becomes one character, except that a leading UTF-8
            // mark gives none: EF BB BF 81 61 must yield two.
            size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
            ASSERT_EQ(toRunes(d.text).size(), bytes.size() - mark) << testing::PrintToString(bytes);
        }
        std::string text = normalizeText(d.text);
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        ASSERT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }));

        for (const std::string& line : paragraphs(text)) {
            std::u32string p = toRunes(line);
            std::u32string shaped = shapeArabic(p);
            // U+FEF5 to U+FEFC are the lam-alef ligatures, the forms that stand for two letters at
            // once.
            auto ligatures = [](const std::u32string& s) {
                return std::count_if(s.begin(), s.end(), [](char32_t c) { return c >= 0xFEF5 && c <= 0xFEFC; });
            };
            // Each ligature made shortens the line by one: beh, lam, alef is three runes, comes
            // out as two with one ligature, and 2 + 1 - 0 is 3 again. Ligatures already in the
            // input replaced nothing, so they are subtracted: a lone U+FEFB gives 1 + 1 - 1.
            ASSERT_EQ(shaped.size() + ligatures(shaped) - ligatures(p), p.size()) << line;
            // Both directions are forced on every line, whatever its own letters would call for.
            for (bool rtl : {false, true}) {
                std::u32string visual = visualOrder(shaped, rtl);
                // Reordering may turn a bracket or guillemet into its mirror image, so » is
                // counted as « on both sides. Sorting then leaves out the order, and only which
                // characters there are, and how many, is compared.
                auto unmirrored = [](std::u32string s) {
                    for (char32_t& c : s) c = std::string_view("()[]{}<>").find(static_cast<char>(c)) != std::string_view::npos
                                                  ? U'(' : c == U'\u00BB' ? U'\u00AB' : c;
                    std::sort(s.begin(), s.end());
                    return s;
                };
                ASSERT_EQ(unmirrored(visual), unmirrored(shaped)) << line;
            }
        }
    }
}
