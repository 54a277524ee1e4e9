// Turning the bytes of a plain-text file into clean UTF-8 paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

struct decodedText {
    std::string text;      // valid UTF-8, without a byte-order mark
    bool usedFallback;     // read as Windows-1252 rather than UTF-8 or UTF-16
    std::string encoding;  // the older encoding it was read in, such as "Shift_JIS"; "" for none
};

// UTF-8 or UTF-16 when a byte-order mark says so, else UTF-8 when the bytes
// are valid UTF-8, else an older encoding that ICU's detector is sure of and
// that reads the whole file without an error, else Windows-1252. Never
// fails. Reads the bytes where
// they lie (a file's mapping), so that the only copy is the decoded one.
decodedText decodeText(std::string_view bytes);

// Line endings to "\n", each tab to four spaces, and every other C0 control
// removed, so that the text is paragraphs separated by "\n". Works in place
// unless there are tabs to widen.
std::string normalizeText(std::string text);

// Whether the bytes are already what decodeText and normalizeText would
// make of them: UTF-8 without a byte-order mark, with no control character
// but the line feed. Such a file can be used as it stands.
bool isCleanText(std::string_view bytes);

} // namespace tarvelo
