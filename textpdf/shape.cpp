/*
 * Turns Arabic text in logical order into joined presentation forms, and maps such forms back to
 * letters. formOf and lamAlef hold the letter data; shapeArabic picks a form from each letter's
 * nearest neighbours that are not marks, reading them from its input and not from the forms
 * already written. arabicLetters builds its reverse map from the same two functions, so both
 * directions agree.
 */
#include "textpdf/shape.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace tarvelo {

namespace {

// A letter's isolated presentation form; final, initial and medial follow
// it at +1, +2, +3. Letters that join only to the letter before them
// (dual false) have isolated and final forms alone.
struct arabicForm {
    char32_t iso;
    bool dual;
};

constexpr char32_t hamza = 0x0621, lam = 0x0644, tatweel = 0x0640;

// U+0621 to U+064A; zero marks code points that are no table letter.
constexpr arabicForm basic[] = {
    {0xFE80, false}, {0xFE81, false}, {0xFE83, false}, {0xFE85, false}, {0xFE87, false},
    {0xFE89, true},  {0xFE8D, false}, {0xFE8F, true},  {0xFE93, false}, {0xFE95, true},
    {0xFE99, true},  {0xFE9D, true},  {0xFEA1, true},  {0xFEA5, true},  {0xFEA9, false},
    {0xFEAB, false}, {0xFEAD, false}, {0xFEAF, false}, {0xFEB1, true},  {0xFEB5, true},
    {0xFEB9, true},  {0xFEBD, true},  {0xFEC1, true},  {0xFEC5, true},  {0xFEC9, true},
    {0xFECD, true},  {0, false},      {0, false},      {0, false},      {0, false},
    {0, false},      {0, false},      {0xFED1, true},  {0xFED5, true},  {0xFED9, true},
    {0xFEDD, true},  {0xFEE1, true},  {0xFEE5, true},  {0xFEE9, true},  {0xFEED, false},
    {0xFEEF, false}, {0xFEF1, true},
};

// formOf indexes by c - 0x0621, so a row too many or too few would shift the letters after it.
static_assert(std::size(basic) == 0x064A - 0x0621 + 1);

const arabicForm* formOf(char32_t c) {
    static constexpr arabicForm peh{0xFB56, true}, tcheh{0xFB7A, true}, jeh{0xFB8A, false},
        gaf{0xFB92, true}, keheh{0xFB8E, true}, farsiYeh{0xFBFC, true};
    // The zero rows, tatweel's U+0640 among them, come back as null, which is why shapeArabic
    // tests for tatweel by itself.
    if (c >= 0x0621 && c <= 0x064A) return basic[c - 0x0621].iso ? &basic[c - 0x0621] : nullptr;
    switch (c) {
    case 0x067E: return &peh;
    case 0x0686: return &tcheh;
    case 0x0698: return &jeh;
    case 0x06AF: return &gaf;
    case 0x06A9: return &keheh;
    case 0x06CC: return &farsiYeh;
    default: return nullptr;
    }
}

// Isolated lam-alef ligature for the alef after a lam; the final one is +1.
char32_t lamAlef(char32_t alef) {
    switch (alef) {
    case 0x0622: return 0xFEF5;
    case 0x0623: return 0xFEF7;
    case 0x0625: return 0xFEF9;
    case 0x0627: return 0xFEFB;
    default: return 0;
    }
}

// Harakat and the superscript alef sit on a letter without breaking its join.
bool transparent(char32_t c) { return (c >= 0x064B && c <= 0x065F) || c == 0x0670; }

} // namespace

std::u32string shapeArabic(std::u32string_view p) {
    if (std::none_of(p.begin(), p.end(), formOf)) return std::u32string(p);
    const size_t n = p.size();
    std::u32string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char32_t c = p[i];
        const arabicForm* f = formOf(c);
        // Hamza has no final form: 0xFE80 + 1 is already the isolated form of the next letter,
        // U+0622.
        if (!f || c == hamza) {
            out += c;
            ++i;
            continue;
        }
        size_t b = i;
        while (b > 0 && transparent(p[b - 1])) --b;
        bool prevConnects = false;
        if (b > 0) {
            const arabicForm* g = formOf(p[b - 1]);
            prevConnects = (g && g->dual) || p[b - 1] == tatweel;
        }
        size_t next = i + 1;
        while (next < n && transparent(p[next])) ++next;
        if (c == lam && next < n) {
            if (char32_t ligature = lamAlef(p[next])) {
                out += ligature + (prevConnects ? 1 : 0);
                // Marks between lam and alef are kept, moved behind the ligature.
                out.append(p.substr(i + 1, next - i - 1));
                i = next + 1;
                continue;
            }
        }
        bool nextJoins = f->dual && next < n && ((formOf(p[next]) && p[next] != hamza) || p[next] == tatweel);
        // For U+0628 U+0627, the first letter joins only forward and gives 0xFE8F + 2 = 0xFE91;
        // the second joins only backward and gives 0xFE8D + 1 = 0xFE8E.
        out += f->iso + (prevConnects && nextJoins ? 3 : prevConnects ? 1 : nextJoins ? 2 : 0);
        ++i;
    }
    return out;
}

// The map is built on the first call and never changed, so the returned views stay valid.
std::u32string_view arabicLetters(char32_t form) {
    static const auto letters = [] {
        std::unordered_map<char32_t, std::u32string> m;
        for (char32_t c = 0x0621; c <= 0x06CC; ++c) {
            const arabicForm* f = formOf(c);
            if (!f) continue;
            // Ascending order matters: hamza, not dual, also claims 0xFE81, and U+0622 overwrites
            // that entry on the next turn.
            for (char32_t k = 0; k < (f->dual ? 4u : 2u); ++k) m[f->iso + k] = std::u32string(1, c);
            if (char32_t ligature = lamAlef(c)) m[ligature] = m[ligature + 1] = std::u32string{lam, c};
        }
        return m;
    }();
    auto it = letters.find(form);
    return it == letters.end() ? std::u32string_view() : std::u32string_view(it->second);
}

} // namespace tarvelo
