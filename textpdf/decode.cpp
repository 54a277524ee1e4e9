#include "textpdf/decode.h"

#include "base/text.h"
#include "textpdf/plausible.h"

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

// The detector looks at this much of a file, and so does the weighing of
// readings: plenty to tell encodings apart, and it keeps a huge file from
// costing more than its conversion.
constexpr size_t detectBytes = 64 * 1024;

// Below this the detector's guess is too often wrong on short texts.
constexpr int32_t sureConfidence = 40;

// The multi-byte encoding that ICU's detector names with confidence, when
// the whole of s reads in it. Its guesses among single-byte encodings are
// left to the weighing below, which does better on short texts.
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
    if (U_FAILURE(status) || confidence < sureConfidence) return std::nullopt;
    // The Unicode forms are out: the content was not valid in them.
    const textEncoding* e = encodingNamed(name);
    if (!e || !*e->icu || singleByteTable(*e)) return std::nullopt;
    auto text = fromICU(s, e->icu, true);
    if (!text) return std::nullopt;
    return decodedText{std::move(*text), false, e->title};
}

// The single-byte encodings a file is weighed in, each with the languages
// it is made for. Windows-1252 first: it wins a tie.
const std::pair<const char*, letterSet> guesses[] = {
    {"windows-1252", letterSet::western},  {"windows-1250", letterSet::centralEuropean},
    {"iso-8859-2", letterSet::centralEuropean}, {"windows-1251", letterSet::cyrillic},
    {"koi8-r", letterSet::cyrillic},       {"iso-8859-5", letterSet::cyrillic},
    {"windows-1253", letterSet::greek},    {"iso-8859-7", letterSet::greek},
    {"windows-1254", letterSet::turkish},  {"windows-1255", letterSet::hebrew},
    {"windows-1256", letterSet::arabic},
};

// How much likelier (in nats) another reading must be than Windows-1252,
// and how many letters above ASCII it must have, to be taken instead: a
// word or two of evidence, so that a stray byte in English text stays
// Windows-1252.
constexpr double westernLead = 5;
constexpr int fewestLetters = 3;

// s read one character a byte in the encoding whose reading is likeliest.
decodedText fromLikeliest(std::string_view s) {
    const std::string_view sample = s.substr(0, detectBytes);
    const textEncoding* best = nullptr;
    double bestScore = 0, western = 0;
    for (auto [name, set] : guesses) {
        const textEncoding* e = encodingNamed(name);
        const plausibility p = weigh(sample, *singleByteTable(*e), set);
        if (!best) {
            best = e;
            bestScore = western = p.score;
        } else if (p.letters >= fewestLetters && p.score > bestScore && p.score > western + westernLead) {
            best = e;
            bestScore = p.score;
        }
    }
    return {fromSingleByte(s, *singleByteTable(*best)), true, best->title};
}

bool isUnicode(const textEncoding& e) { return std::string_view(e.name).starts_with("utf-"); }

} // namespace

decodedText decodeText(std::string_view b) {
    if (b.starts_with("\xEF\xBB\xBF")) {
        b.remove_prefix(3);
    } else if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
        return {fromUTF16(b.substr(2), byteAt(b, 0) == 0xFF), false, ""};
    }
    if (scanUTF8(b, false)) return {std::string(b), false, ""};
    if (auto detected = fromDetected(b)) return std::move(*detected);
    return fromLikeliest(b);
}

decodedText decodeText(std::string_view b, const textEncoding& chosen) {
    const textEncoding& utf8 = *encodingNamed("utf-8");
    const textEncoding* e = &chosen;
    if (b.starts_with("\xEF\xBB\xBF")) {
        b.remove_prefix(3);
        e = &utf8;
    } else if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
        return {fromUTF16(b.substr(2), byteAt(b, 0) == 0xFF), false, ""};
    }
    std::string_view name = e->name;
    if (name == "utf-16le" || name == "utf-16be") return {fromUTF16(b, name == "utf-16le"), false, ""};
    if (e == &utf8 && scanUTF8(b, false)) return {std::string(b), false, ""};
    if (const byteTable* table = singleByteTable(*e)) return {fromSingleByte(b, *table), true, e->title};
    // Every converter named in the table opens; should one not, the file
    // still reads, one character a byte.
    auto text = fromICU(b, *e->icu ? e->icu : "UTF-8", false);
    if (!text) return {fromSingleByte(b, *singleByteTable(*encodingNamed("windows-1252"))), true, "Windows-1252"};
    return {std::move(*text), false, isUnicode(*e) ? "" : e->title};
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
