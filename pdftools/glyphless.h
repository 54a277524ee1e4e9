// A font that draws nothing, for text laid over scans: every character
// code is its own UTF-16 code unit, shown as one empty glyph half an em
// wide, and reads back through an identity ToUnicode map.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>
#include <string_view>

namespace tarvelo {

// The TrueType program of the font: one empty glyph, 500 units wide of
// 1000 to the em, rising 1000 units above the baseline.
std::string glyphlessProgram();

// The font as a Type0 font of pdf (Identity-H), made anew on each call.
QPDFObjectHandle glyphlessFont(QPDF& pdf);

// Text in the font's codes: the UTF-16 code units of the UTF-8 text, as
// a hex string for Tj, and how many codes it holds. Characters past
// U+FFFF, which would take two codes, come out as U+FFFD.
struct glyphlessText {
    std::string hex;
    size_t codes = 0;
};
glyphlessText glyphlessCodes(std::string_view utf8);

} // namespace tarvelo
