#include "textpdf/decode.h"

#include "server/text.h"

#include <array>

namespace {

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (byteAt(s, i) < 0x80) {
            ++i;
        } else if (nextRune(s, i) == badRune) {
            return false;
        }
    }
    return true;
}

// Pairs of 16-bit units become one supplementary character; a surrogate
// without its partner becomes U+FFFD; a trailing odd byte is dropped.
std::string fromUTF16(std::string_view s, bool littleEndian) {
    size_t n = s.size() / 2;
    auto unit = [&](size_t k) -> char32_t {
        unsigned lo = byteAt(s, 2 * k + (littleEndian ? 0 : 1));
        unsigned hi = byteAt(s, 2 * k + (littleEndian ? 1 : 0));
        return hi << 8 | lo;
    };
    std::string out;
    out.reserve(n * 3 / 2);
    for (size_t k = 0; k < n; ++k) {
        char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            char32_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        appendUTF8(out, u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
    }
    return out;
}

// Windows-1252 from 80 to 9F; the five bytes it leaves undefined read as
// U+FFFD. Everything else is ISO-8859-1, so the table is total and the
// decoder cannot fail.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

std::string fromWindows1252(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char b : s) {
        if (b < 0x80) out += static_cast<char>(b);
        else appendUTF8(out, b < 0xA0 ? cp1252High[b - 0x80] : b);
    }
    return out;
}

} // namespace

decodedText decodeText(std::string_view b) {
    if (b.size() >= 3 && b.starts_with("\xEF\xBB\xBF")) {
        b.remove_prefix(3);
    } else if (b.size() >= 2 && (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF"))) {
        return {fromUTF16(b.substr(2), byteAt(b, 0) == 0xFF), false};
    }
    if (validUTF8(b)) return {std::string(b), false};
    return {fromWindows1252(b), true};
}

std::string normalizeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            out += "    ";
        } else if (c == '\n' || byteAt(s, i) >= 0x20) {
            out += c;
        }
    }
    return out;
}
