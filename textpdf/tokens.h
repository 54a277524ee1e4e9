// Line-breaking units of a paragraph: words, runs of spaces, and single
// CJK characters, which may break anywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// Han, Hiragana, Katakana or Hangul by the Unicode Script property, or the
// CJK punctuation and full-width forms blocks.
bool isCJK(char32_t c);

// Every character of the unit is Unicode White_Space.
bool isBlank(std::u32string_view unit);

// The paragraph cut into words, runs of U+0020 and single CJK characters,
// in order, except that a closing mark or small kana stays with what comes
// before it and an opening bracket with what comes after it; the views
// point into p.
std::vector<std::u32string_view> tokens(std::u32string_view p);

// The end of the cluster that begins at i in u: a character with the marks
// and joiners after it, and over a virama the consonant it joins, so that a
// word broken inside keeps its letters whole.
size_t clusterEnd(std::u32string_view u, size_t i);

} // namespace tarvelo
