// Paragraph direction and the per-line reordering from logical to visual
// order that the PDF writer needs, since it places glyphs left to right.
// A reduced bidirectional algorithm: no explicit embeddings or isolates,
// levels 0 to 2 only.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// Hebrew, Arabic, Syriac, Thaana, N'Ko and the like, with the Hebrew and
// Arabic presentation forms.
bool inRTLRange(char32_t c);

// A letter outside the right-to-left ranges.
bool isStrongL(char32_t c);

// True when the paragraph's first letter lies in the right-to-left ranges.
// Digits, punctuation, marks and spaces never decide; no letter at all
// means left to right.
bool paragraphRTL(std::u32string_view paragraph);
// The same for a paragraph in UTF-8.
bool paragraphRTL(std::string_view paragraph);

// One line (already shaped) of a paragraph of the given direction, in visual
// order from left to right, with brackets, angle brackets and guillemets
// mirrored where they end up right to left.
std::u32string visualOrder(std::u32string_view line, bool rtl);

} // namespace tarvelo
