// Small text helpers shared by every handler: quoting of names in
// messages, size wording, and UTF-8 stepping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// The text in double quotes with quotes, backslashes and unprintable
// characters escaped by a backslash; printable non-ASCII stays as it is.
std::string quote(std::string_view s);

// "%.1f GB", "%.1f MB", "%.0f KB" or "%d B" in units of 1024.
std::string human(int64_t n);

// Decodes one UTF-8 character at s[i]; on invalid input returns -1 and
// consumes one byte. Advances i.
char32_t nextRune(std::string_view s, size_t& i);
constexpr char32_t badRune = static_cast<char32_t>(-1);

void appendUTF8(std::string& out, char32_t c);

// Unicode White_Space: blank, tab, line breaks, no-break space, the other
// Unicode spaces.
bool isSpace(char32_t c);

// s without white space at either end.
std::string_view trimSpace(std::string_view s);

// A decimal integer with an optional sign and nothing else around it, as
// form fields carry numbers; nothing when s is not one or is out of range.
std::optional<int64_t> parseInt(std::string_view s);

// A decimal number ("12", "-3.5", "1e2") and nothing else around it, as
// form fields carry sizes; nothing when s is not one.
std::optional<double> parseDecimal(std::string_view s);

// Code points of a UTF-8 text; each invalid byte becomes U+FFFD.
std::u32string toRunes(std::string_view s);

// UTF-8 of code points; values that are no Unicode scalar become U+FFFD.
std::string toUTF8(std::u32string_view s);

// The local time as "YYYY/MM/DD hh:mm:ss", the stamp of lines written to
// standard error.
std::string localStamp();

} // namespace tarvelo
