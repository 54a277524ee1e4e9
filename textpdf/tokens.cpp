#include "textpdf/tokens.h"

#include <unicode/uscript.h>

#include "base/text.h"

bool isCJK(char32_t c) {
    // Nothing of these four scripts comes before the Hangul Jamo block.
    if (c < 0x1100) return false;
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
    if (U_FAILURE(status)) return false;
    return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_HANGUL;
}

bool isBlank(std::u32string_view unit) {
    for (char32_t c : unit)
        if (!isSpace(c)) return false;
    return true;
}

std::vector<std::u32string_view> tokens(std::u32string_view p) {
    std::vector<std::u32string_view> out;
    size_t start = 0;  // of the unit being built; start == i when there is none
    for (size_t i = 0; i < p.size(); ++i) {
        char32_t c = p[i];
        if (isCJK(c)) {
            if (start < i) out.push_back(p.substr(start, i - start));
            out.push_back(p.substr(i, 1));
            start = i + 1;
        } else if (start < i && (p[i - 1] == U' ') != (c == U' ')) {
            out.push_back(p.substr(start, i - start));
            start = i;
        }
    }
    if (start < p.size()) out.push_back(p.substr(start));
    return out;
}
