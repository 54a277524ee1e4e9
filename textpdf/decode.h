// Turning the bytes of a plain-text file into clean UTF-8 paragraphs.
#pragma once

#include <string>
#include <string_view>

#include "textpdf/encodings.h"

namespace tarvelo {

struct decodedText {
    std::string text;      // valid UTF-8, without a byte-order mark
    bool singleByte;       // read one character a byte, in an older single-byte encoding
    std::string encoding;  // the older encoding it was read in, such as "KOI8-R"; "" for UTF-8 and UTF-16
};

// UTF-8 or UTF-16 when a byte-order mark says so, else UTF-8 when the bytes
// are valid UTF-8, else a multi-byte encoding (Japanese, Chinese, Korean)
// that ICU's detector is sure of and that reads the whole file without an
// error, else the single-byte encoding whose reading is the most plausible
// text (plausible.h), Windows-1252 unless another is clearly better. Never
// fails. Reads the bytes where they lie (a file's mapping), so that the only
// copy is the decoded one.
decodedText decodeText(std::string_view bytes);

// The bytes read in the chosen encoding instead of a guess; only a
// byte-order mark of UTF-8 or UTF-16 still goes before it. A sequence the
// encoding can't read becomes U+FFFD.
decodedText decodeText(std::string_view bytes, const textEncoding& chosen);

// Line endings to "\n", each tab to four spaces, and every other C0 control
// removed, so that the text is paragraphs separated by "\n". Works in place
// unless there are tabs to widen.
std::string normalizeText(std::string text);

// Whether the bytes are already what decodeText and normalizeText would
// make of them: UTF-8 without a byte-order mark, with no control character
// but the line feed. Such a file can be used as it stands.
bool isCleanText(std::string_view bytes);

} // namespace tarvelo
