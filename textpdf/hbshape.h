// Shaping with HarfBuzz for the runs that need more than one glyph per
// character at its own advance: the Indic scripts, Sinhala, Thai, Lao,
// Tibetan, Myanmar and Khmer, and any text with combining marks, which the
// font's mark positioning puts over or under their base.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textpdf/fontcache.h"

namespace tarvelo {

// One glyph of a shaped run. Lengths in thousandths of the font size, y
// upwards.
struct shapedGlyph {
    uint32_t glyph;
    double advance, dx, dy;
    uint32_t cluster;  // index of the first character of s it stands for
};

// Whether s needs the shaper rather than one glyph per character.
bool wantsShaper(std::u32string_view s);

// s, given in visual order from left to right, shaped in font f; the glyphs
// in the same order. Right-to-left letters keep their marks after them, as
// visualOrder leaves them.
std::vector<shapedGlyph> shapeRun(const fontSource& f, std::u32string_view s);

// The shaped words of one document, so that each word is shaped once
// however often it comes back: the layout measures a word and the writer
// draws it again, and a text uses the same few thousand words throughout.
// Used from one thread at a time.
class shapeCache {
public:
    // s shaped as shapeRun does, but a word and a run of spaces at a time,
    // the glyphs in the same order and their clusters indexing s.
    const std::vector<shapedGlyph>& shape(const fontSource& f, std::u32string_view s);
    // The width of s in font f, in thousandths of the font size: shaped
    // (as shape does) when it needs the shaper, else the sum of its
    // characters' advances.
    double symbols(const fontSource& f, std::u32string_view s);

private:
    // One word's glyphs, from the cache or shaped into it.
    const std::vector<shapedGlyph>& word(const fontSource& f, std::u32string_view w);

    struct runesHash {
        using is_transparent = void;
        size_t operator()(std::u32string_view s) const { return std::hash<std::u32string_view>{}(s); }
    };
    using words = std::unordered_map<std::u32string, std::vector<shapedGlyph>, runesHash, std::equal_to<>>;
    std::unordered_map<const fontSource*, words> fonts_;
    size_t glyphs_ = 0;               // held in fonts_
    std::vector<shapedGlyph> long_;   // the last word too long to keep
    std::vector<shapedGlyph> run_;    // the last answer of shape
};

} // namespace tarvelo
