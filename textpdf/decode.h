// Turning the bytes of a plain-text file into clean UTF-8 paragraphs.
#pragma once

#include <string>
#include <string_view>

struct decodedText {
    std::string text;  // valid UTF-8, without a byte-order mark
    bool usedFallback; // read as Windows-1252 rather than UTF-8 or UTF-16
};

// UTF-8 or UTF-16 when a byte-order mark says so, else UTF-8 when the bytes
// are valid UTF-8, else Windows-1252. Never fails.
decodedText decodeText(std::string_view bytes);

// Line endings to "\n", each tab to four spaces, and every other C0 control
// removed, so that the text is paragraphs separated by "\n".
std::string normalizeText(std::string_view text);
