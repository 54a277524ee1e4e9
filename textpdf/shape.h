// Contextual forms of Arabic and Persian letters, since the PDF writer puts
// one glyph per character and does no shaping of its own.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// The paragraph, in logical order, with each letter of the 42-letter table
// replaced by its isolated, final, initial or medial presentation form and
// each lam followed by an alef replaced by one lam-alef ligature (so the
// result is one character shorter per ligature). Marks between letters do
// not break joining; every other character outside the table does.
std::u32string shapeArabic(std::u32string_view paragraph);

// The letters that a presentation form of the table stands for, in logical
// order: its letter, or lam and alef for a lam-alef ligature; empty for any
// other character. What the shaped text says, for copying it out.
std::u32string_view arabicLetters(char32_t form);

} // namespace tarvelo
