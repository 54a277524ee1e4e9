#include "textpdf/tokens.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "base/text.h"

namespace tarvelo {

bool isCJK(char32_t c) {
    // Nothing of these four scripts comes before the Hangul Jamo block.
    if (c < 0x1100) return false;
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
    if (U_FAILURE(status)) return false;
    return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_HANGUL;
}

namespace {

// Marks that may not begin a line: closing brackets and quotes, stops and
// commas, the iteration and prolonged-sound marks and the small kana.
constexpr std::u32string_view noStart =
    U")]}>,.:;!?\u00BB\u2019\u201D\u2026\u3001\u3002\u3005\u3009\u300B\u300D\u300F\u3011\u3015\u3017"
    U"\u3019\u301B\u301E\u301F\u303B\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E"
    U"\u3095\u3096\u309D\u309E\u30A0\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE"
    U"\u30F5\u30F6\u30FB\u30FC\u30FD\u30FE\u31F0\u31F1\u31F2\u31F3\u31F4\u31F5\u31F6\u31F7\u31F8"
    U"\u31F9\u31FA\u31FB\u31FC\u31FD\u31FE\u31FF\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D"
    U"\uFF5D\uFF60\uFF61\uFF63\uFF64\uFF67\uFF68\uFF69\uFF6A\uFF6B\uFF6C\uFF6D\uFF6E\uFF6F\uFF70";

// Marks that may not end a line: opening brackets and quotes.
constexpr std::u32string_view noEnd =
    U"([{<\u00AB\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A\u301D\uFF08"
    U"\uFF3B\uFF5B\uFF5F\uFF62";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

} // namespace

bool isBlank(std::u32string_view unit) {
    for (char32_t c : unit)
        if (!isSpace(c)) return false;
    return true;
}

std::vector<std::u32string_view> tokens(std::u32string_view p) {
    std::vector<std::u32string_view> out;
    size_t start = 0;  // of the unit being built
    for (size_t i = 1; i < p.size(); ++i) {
        char32_t c = p[i], before = p[i - 1];
        // Beside CJK, a mark that may not begin a line stays with what it
        // follows, and one that may not end a line with what follows it;
        // elsewhere only spaces cut.
        bool cut = isCJK(c) || isCJK(before)
                       ? c == U' ' || before == U' ' || !(in(noStart, c) || in(noEnd, before))
                       : (before == U' ') != (c == U' ');
        if (cut) {
            out.push_back(p.substr(start, i - start));
            start = i;
        }
    }
    if (start < p.size()) out.push_back(p.substr(start));
    return out;
}

size_t clusterEnd(std::u32string_view u, size_t i) {
    constexpr uint8_t virama = 9;  // the canonical combining class of viramas
    size_t e = i + 1;
    while (e < u.size()) {
        char32_t c = u[e];
        bool attached = (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) || c == U'\u200C' ||
                        c == U'\u200D' || u_getCombiningClass(static_cast<UChar32>(u[e - 1])) == virama;
        if (!attached) break;
        ++e;
    }
    return e;
}

} // namespace tarvelo
