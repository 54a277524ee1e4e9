// Which route a text's scripts call for.
#pragma once

#include <string_view>

namespace tarvelo {

// Characters of scripts that need shaping the PDF writer route can't do:
// Devanagari through Myanmar, and Khmer.
bool needsShaping(std::string_view text);

} // namespace tarvelo
