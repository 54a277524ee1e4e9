// The HTML page that the print engine turns into a PDF.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// A4 pages with 20 mm margins, the text with its line breaks and spaces
// kept, each paragraph in its own direction, in the given CSS font list and
// size (points).
std::string textHTML(std::string_view title, std::string_view text, std::string_view family, double size);

} // namespace tarvelo
