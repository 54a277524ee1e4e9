/*
 * Decodes, encodes, escapes and parses text, keeping no state between calls. quote, toRunes and
 * trimSpace walk their input with nextRune, which moves on by at least one byte per call, so their
 * loops end on any input. A byte that is not valid UTF-8 comes back as badRune: quote shows it in
 * hexadecimal, toRunes replaces it, and trimSpace keeps it as text.
 */
#include "base/text.h"

#include <unicode/uchar.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/units.h"

namespace tarvelo {

// The caller must keep i below s.size(): the first byte is read unchecked.
char32_t nextRune(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    size_t n;
    char32_t r, min;
    // The lead byte gives the number of bytes to follow, its payload bits and the least value that
    // needs this length. C0 and C1 could only begin overlong forms, and F5 upwards only values
    // past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 1, r = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, r = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, r = c & 0x07, min = 0x10000;
    else {
        ++i;
        return badRune;
    }
    // The last byte needed is at i + n: a three-byte character at 5 needs s to hold 8 bytes.
    if (i + n >= s.size()) {
        ++i;
        return badRune;
    }
    for (size_t k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, as the byte that broke the sequence may start a
            // character itself: E2 41 42 gives badRune, then A, then B.
            ++i;
            return badRune;
        }
        r = (r << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms end here, such as E0 80 80, which decodes to 0 although three bytes start at
    // 0x800; so do surrogates.
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
        ++i;
        return badRune;
    }
    i += n + 1;
    return r;
}

// Does not check c, so toUTF8 replaces surrogates and values past U+10FFFF first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string toRunes(std::string_view s) {
    std::u32string out;
    // Each character takes at least one byte, so s.size() is room enough; the returned n cuts the
    // string to what was written.
    out.resize_and_overwrite(s.size(), [s](char32_t* p, size_t) {
        size_t n = 0;
        for (size_t i = 0; i < s.size();) {
            char32_t c = nextRune(s, i);
            p[n++] = c == badRune ? U'\uFFFD' : c;
        }
        return n;
    });
    return out;
}

std::string toUTF8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) appendUTF8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    return out;
}

namespace {

// Printable: letters, marks, numbers, punctuation, symbols
// and the ASCII space.
bool printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER:
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION:
    case U_END_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    char buf[16];
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = nextRune(s, i);
        if (c == badRune) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
            out += buf;
            continue;
        }
        switch (c) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\a': out += "\\a"; continue;
        case U'\b': out += "\\b"; continue;
        case U'\f': out += "\\f"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\v': out += "\\v"; continue;
        default: break;
        }
        if (printable(c)) {
            out.append(s.substr(start, i - start));
        } else if (c < 0x80) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else if (c < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

std::string human(int64_t n) {
    char buf[64];
    // The unit is chosen before rounding, so 1048575 is still below MiB and reads "1024 KB".
    // Negative values fall through to plain bytes.
    if (n >= GiB)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / GiB);
    else if (n >= MiB)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / MiB);
    else if (n >= KiB)
        std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / KiB);
    else
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    return buf;
}

bool isSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return c != badRune && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trimSpace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        if (!isSpace(nextRune(s, next))) break;
        start = next;
    }
    // UTF-8 is decoded forwards, so the end is found by noting where the last non-space character
    // stopped: for " a b " start is 1 and end goes to 2, then 4, leaving "a b". If all is space,
    // end stays at start and the result is empty.
    size_t end = start;
    for (size_t i = start; i < s.size();)
        if (!isSpace(nextRune(s, i))) end = i;
    return s.substr(start, end - start);
}

std::optional<int64_t> parseInt(std::string_view s) {
    // from_chars takes a "-" but not a "+"
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // Without this, "+-5" would be read as -5.
        if (s.empty() || s[0] == '-') return std::nullopt;
    }
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping short of the end rejects "12 " and "1.5"; ec covers empty input and values beyond
    // 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseDecimal(std::string_view s) {
    // strtod needs a terminating NUL, which a string_view need not have.
    const std::string field(s);
    const char* start = field.c_str();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // strtod also takes hexadecimal and "inf"/"nan", which a decimal number
    // never is.
    if (field.empty() || std::isspace(static_cast<unsigned char>(field[0])) || end != start + field.size() ||
        field.find_first_of("xXnNiI") != std::string::npos)
        return std::nullopt;
    return v;
}

std::string localStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    return stamp;
}

} // namespace tarvelo
