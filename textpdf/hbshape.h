// Shaping with HarfBuzz for the runs that need more than one glyph per
// character at its own advance: the Indic scripts, Sinhala, Thai, Lao,
// Tibetan, Myanmar and Khmer, and any text with combining marks, which the
// font's mark positioning puts over or under their base.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "textpdf/fontcache.h"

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

// The width of s in font f, in thousandths of the font size: shaped when it
// needs the shaper, else the sum of its characters' advances.
double symbolsOf(const fontSource& f, std::u32string_view s);
