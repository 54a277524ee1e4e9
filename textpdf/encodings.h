// The encodings a text file may be read in, as the form names them (the
// WHATWG names and labels), and reading bytes in one of them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvelo {

struct textEncoding {
    const char* name;    // its WHATWG name in lower case: the form's value
    const char* title;   // as people call it, for notes: "KOI8-R"
    const char* icu;     // ICU's converter; "" for those read here
    const char* labels;  // its other WHATWG labels, separated by blanks
};

// Every encoding the decoder knows, Unicode first.
std::span<const textEncoding> knownEncodings();

// The encoding that a WHATWG label names, compared as the standard does
// (ASCII letters in any case, blanks around it ignored); null for a label
// of none we know.
const textEncoding* encodingNamed(std::string_view label);

// What each byte reads as in a single-byte encoding; null for the others.
using byteTable = std::array<char32_t, 256>;
const byteTable* singleByteTable(const textEncoding& e);

// s read through a single-byte table, one character a byte.
std::string fromSingleByte(std::string_view s, const byteTable& table);

// s read by ICU's converter of that name: strictly, none at the first
// sequence it can't read; else with each such sequence as U+FFFD. None
// too when the converter can't be had.
std::optional<std::string> fromICU(std::string_view s, const char* icu, bool strict);

} // namespace tarvelo
