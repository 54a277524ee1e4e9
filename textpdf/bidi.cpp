#include "textpdf/bidi.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace tarvelo {

namespace {

uint32_t categoryMask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }
bool isLetter(char32_t c) { return categoryMask(c) & U_GC_L_MASK; }

// Class of a character for reordering: R (right-to-left letters and marks),
// N (decimal digits, wherever they are), L (other letters and any mark) and
// the neutrals.
enum kind : uint8_t { R, N, L, neutral };

kind kindOf(char32_t c) {
    if (c < 0x80) {
        if ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') return L;
        return c >= U'0' && c <= U'9' ? N : neutral;
    }
    uint32_t m = categoryMask(c);
    if (inRTLRange(c) && (m & (U_GC_L_MASK | U_GC_M_MASK))) return R;
    if (m & U_GC_ND_MASK) return N;
    if (m & (U_GC_L_MASK | U_GC_M_MASK)) return L;
    return neutral;
}

// A combining mark, which belongs to the character before it: Mn and Me
// everywhere, and any mark in the right-to-left ranges.
bool isCombining(char32_t c) {
    uint32_t m = categoryMask(c);
    return (m & (U_GC_MN_MASK | U_GC_ME_MASK)) || (inRTLRange(c) && (m & U_GC_M_MASK));
}

bool numberSeparator(char32_t c) { return c == U',' || c == U'.' || c == U'/' || c == U':'; }

char32_t mirrored(char32_t c) {
    switch (c) {
    case U'(': return U')';
    case U')': return U'(';
    case U'[': return U']';
    case U']': return U'[';
    case U'{': return U'}';
    case U'}': return U'{';
    case U'<': return U'>';
    case U'>': return U'<';
    case U'\u00AB': return U'\u00BB';
    case U'\u00BB': return U'\u00AB';
    default: return c;
    }
}

} // namespace

bool inRTLRange(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isStrongL(char32_t c) { return isLetter(c) && !inRTLRange(c); }

bool paragraphRTL(std::u32string_view p) {
    for (char32_t c : p)
        if (isLetter(c)) return inRTLRange(c);
    return false;
}

bool paragraphRTL(std::string_view p) {
    for (size_t i = 0; i < p.size();)
        if (char32_t c = nextRune(p, i); isLetter(c)) return inRTLRange(c);
    return false;
}

std::u32string visualOrder(std::u32string_view s, bool rtl) {
    size_t n = s.size();
    if (n == 0) return {};
    // Without right-to-left letters a left-to-right line is all level 0.
    if (!rtl && std::none_of(s.begin(), s.end(), [](char32_t c) { return kindOf(c) == R; }))
        return std::u32string(s);
    std::vector<kind> k(n);
    for (size_t i = 0; i < n; ++i) k[i] = kindOf(s[i]);

    // 1,5 and 12:30 and 3/4 stay one number.
    for (size_t i = 1; i + 1 < n; ++i)
        if (k[i] == neutral && numberSeparator(s[i]) && k[i - 1] == N && k[i + 1] == N) k[i] = N;

    const uint8_t base = rtl ? 1 : 0;
    std::vector<uint8_t> level(n);
    kind lastStrong = rtl ? R : L;
    for (size_t i = 0; i < n; ++i) {
        switch (k[i]) {
        case L: level[i] = 2 * base; lastStrong = L; break;
        case R: level[i] = 1; lastStrong = R; break;
        case N: level[i] = rtl || lastStrong == R ? 2 : 0; break;
        case neutral: break;
        }
    }

    // A run of neutrals between two sides of the same direction takes that
    // direction; between different sides it takes the paragraph's.
    const kind edge = rtl ? R : L;
    for (size_t j = 0; j < n;) {
        if (k[j] != neutral) {
            ++j;
            continue;
        }
        size_t e = j;
        while (e < n && k[e] == neutral) ++e;
        kind before = j == 0 ? edge : k[j - 1] == R ? R : L;
        kind after = e == n ? edge : k[e] == R ? R : L;
        uint8_t v = before != after ? base : before == R ? 1 : 2 * base;
        std::fill(level.begin() + j, level.begin() + e, v);
        j = e;
    }

    // A mark goes wherever its base goes.
    for (size_t i = 1; i < n; ++i)
        if (isCombining(s[i])) level[i] = level[i - 1];

    std::u32string out(s);
    for (size_t i = 0; i < n; ++i)
        if (level[i] & 1) out[i] = mirrored(out[i]);

    uint8_t top = *std::max_element(level.begin(), level.end());
    for (uint8_t v = top; v >= 1; --v) {
        for (size_t i = 0; i < n;) {
            if (level[i] < v) {
                ++i;
                continue;
            }
            size_t e = i;
            while (e < n && level[e] >= v) ++e;
            std::reverse(out.begin() + i, out.begin() + e);
            std::reverse(level.begin() + i, level.begin() + e);
            i = e;
        }
    }
    // Reversal put each right-to-left letter's marks before it; they follow
    // it again, in their own order, so that they are drawn on it.
    for (size_t i = 0; i < n; ++i) {
        if (!(level[i] & 1) || !isCombining(out[i])) continue;
        size_t e = i;
        while (e < n && (level[e] & 1) && isCombining(out[e])) ++e;
        if (e < n && (level[e] & 1)) std::reverse(out.begin() + i, out.begin() + e + 1);
        i = e;
    }
    return out;
}

} // namespace tarvelo
