#include "textpdf/decode.h"

#include "base/text.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace tarvelo {

namespace {

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Whether s is valid UTF-8 and, when clean is asked for, has no control
// character but the line feed.
bool scanUTF8(std::string_view s, bool clean) {
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        // Eight bytes at a time while they are ASCII and, when clean is
        // asked for, none is below 0x20 (a line feed is looked at below).
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & highs) == 0 && (!clean || ((w - 0x20 * ones) & ~w & highs) == 0)) {
                i += 8;
                continue;
            }
        }
        // Most other text is two-byte letters (Hebrew, Arabic, Cyrillic,
        // accented Latin), checked here; the rest goes to nextRune.
        unsigned char c = byteAt(s, i);
        if (c < 0x80) {
            if (clean && c < 0x20 && c != '\n') return false;
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (byteAt(s, i + 1) & 0xC0) == 0x80) {
            i += 2;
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
    // Each byte's UTF-8 bytes, worked out once.
    static const auto utf8 = [] {
        std::array<std::string, 256> t;
        for (unsigned b = 0; b < 256; ++b) appendUTF8(t[b], b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b);
        return t;
    }();
    size_t length = 0;
    for (unsigned char b : s) length += b < 0x80 ? 1 : utf8[b].size();
    std::string out(length, '\0');
    size_t k = 0;
    for (unsigned char b : s) {
        if (b < 0x80) {
            out[k++] = static_cast<char>(b);
        } else {
            const std::string& u = utf8[b];
            for (char c : u) out[k++] = c;
        }
    }
    return out;
}

// The detector looks at this much of a file: plenty to tell encodings
// apart, and it keeps a huge file from costing more than its conversion.
constexpr size_t detectBytes = 64 * 1024;

// Below this the detector's guess is too often wrong on short texts, which
// then read better as Windows-1252.
constexpr int32_t sureConfidence = 40;

// Detector answers that are no older multi-byte or national encoding: the
// Unicode forms (the content was not valid in them) and Latin-1, which
// Windows-1252 reads the same.
bool usable(std::string_view name) {
    return !name.starts_with("UTF-") && !name.starts_with("ISO-2022") && !name.starts_with("IBM") &&
           name != "ISO-8859-1" && name != "windows-1252";
}

// s read strictly in the named encoding; none at the first byte it can't
// take or any other failure.
std::optional<std::string> convertStrictly(std::string_view s, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(name, &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // No encoding the detector names takes more than one UTF-16 unit a byte.
    std::u16string units(s.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()), s.data(),
                              static_cast<int32_t>(s.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, units.data(), n, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(length), '\0');
    u_strToUTF8(out.data(), length, &length, units.data(), n, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// The text in the older encoding that ICU's detector names with confidence,
// when the whole of s converts in it.
std::optional<decodedText> fromDetected(std::string_view s) {
    if (s.size() > static_cast<size_t>(INT32_MAX) - 1) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> det(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return std::nullopt;
    std::string_view sample = s.substr(0, detectBytes);
    ucsdet_setText(det.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(det.get(), &status);
    if (U_FAILURE(status) || !match) return std::nullopt;
    const char* name = ucsdet_getName(match, &status);
    int32_t confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || confidence < sureConfidence || !usable(name)) return std::nullopt;
    auto text = convertStrictly(s, name);
    if (!text) return std::nullopt;
    return decodedText{std::move(*text), false, name};
}

} // namespace

decodedText decodeText(std::string_view b) {
    if (b.starts_with("\xEF\xBB\xBF")) {
        b.remove_prefix(3);
    } else if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
        return {fromUTF16(b.substr(2), byteAt(b, 0) == 0xFF), false, ""};
    }
    if (scanUTF8(b, false)) return {std::string(b), false, ""};
    if (auto detected = fromDetected(b)) return std::move(*detected);
    return {fromWindows1252(b), true, ""};
}

std::string normalizeText(std::string s) {
    // Tabs go first: it is the only step that lengthens the text, and it
    // neither makes nor removes line ends. The rest is done in place.
    if (size_t tabs = std::count(s.begin(), s.end(), '\t')) {
        std::string widened;
        widened.reserve(s.size() + 3 * tabs);
        for (char c : s) {
            if (c == '\t') widened += "    ";
            else widened += c;
        }
        s = std::move(widened);
    }
    const size_t n = s.size();
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '\r') {
            s[k++] = '\n';
            if (i + 1 < n && s[i + 1] == '\n') ++i;
        } else if (c == '\n' || byteAt(s, i) >= 0x20) {
            s[k++] = c;
        }
    }
    s.resize(k);
    return s;
}

bool isCleanText(std::string_view bytes) { return !bytes.starts_with("\xEF\xBB\xBF") && scanUTF8(bytes, true); }

} // namespace tarvelo
