// The process-wide font cache: every candidate font is read, checked and
// parsed at most once per process and then shared by all conversions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>

#include "base/units.h"

struct FT_FaceRec_;

namespace tarvelo {

struct fontSource {
    std::string name;     // "f0", "f1", ... in the order first asked for
    std::string path;     // a file path or "builtin:" + embedded file name
    bool loaded = false;
    bool ok = false;
    std::string data;     // the single TrueType font that gets embedded
    FT_FaceRec_* face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    std::string missing;  // why the font can't be used; "" when it can

    // Usable and maps c to a glyph other than 0.
    bool has(char32_t c) const;
    // c's glyph index, 0 when none.
    uint32_t glyph(char32_t c) const;
    // The advance of glyph g in thousandths of the font size, unrounded, so
    // that positions agree with the widths the embedded font declares.
    double advance(uint32_t g) const;
    // Whether glyph g stands for one character only.
    bool soleGlyph(uint32_t g) const;

    // The character map and advances, read once at load and only read
    // afterwards, so lookups from many conversions at once need no lock and
    // no scratch space.
    std::vector<uint16_t> bmpGlyphs;                       // U+0000-U+FFFF
    std::vector<std::pair<char32_t, uint32_t>> astral;     // above U+FFFF, sorted
    std::vector<double> advances;                          // by glyph index
    std::vector<bool> shared;                              // by glyph index: two characters or more
};

// Millimetres taken by advances summing to symbols (thousandths of the
// font size) at size points.
inline double symbolsToMM(double symbols, double size) { return symbols * (size * mmPerInch / pointsPerInch) / 1000; }

// The cache entry for a candidate, loading it on the first request. Never
// fails: an unusable font is an entry whose has() is always false.
const fontSource& loadFont(const std::string& candidate);

} // namespace tarvelo
