#include "textpdf/plausible.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cmath>
#include <unordered_map>

namespace tarvelo {

namespace {

// Characters and how often they come, per hundred characters above ASCII
// in text of those languages; upper case is weighed as its lower case.
struct weighted {
    std::u32string_view chars;
    double weight;
};

// Western European languages: French, German, Spanish, Portuguese,
// Italian, Dutch, the Nordic languages; their letters, then their signs.
const weighted western[] = {
    {U"é", 20}, {U"äöü", 5}, {U"áíó", 4}, {U"à", 4}, {U"è", 3}, {U"ñå", 3}, {U"êøç", 2}, {U"úæãß", 1.5},
    {U"âô", 1}, {U"õ", 0.8}, {U"îûùòëì", 0.4}, {U"ïœ", 0.3}, {U"ýðþ", 0.2}, {U"ÿšžƒ", 0.05},
    {U"’", 5}, {U"“”–", 2}, {U"—", 1.5}, {U"‘…€\u00A0", 1}, {U"«»°„•", 0.5}, {U"£", 0.3},
    {U"·¡¿§", 0.2}, {U"©®™×ªº", 0.1}, {U"½¼²³µ¢¥‹›", 0.05}, {U"†‡‰ˆ˜", 0.02},
};

// Czech, Slovak, Polish, Hungarian, Slovenian, Croatian, Romanian.
const weighted centralEuropean[] = {
    {U"á", 6}, {U"í", 5}, {U"éě", 3}, {U"óčšł", 2.5}, {U"ýřžę", 2}, {U"ąż", 1.5}, {U"úůćśöă", 1},
    {U"ő", 0.8}, {U"ń", 0.6}, {U"âîüşţ", 0.5}, {U"ňťľű", 0.3}, {U"ďźäôđ", 0.2}, {U"ĺŕçë", 0.05},
    {U"„“–", 1}, {U"”’—\u00A0", 0.5}, {U"…°•", 0.3}, {U"«»§€", 0.2}, {U"×·", 0.05},
};

// Russian, with the letters that Ukrainian, Belarusian, Bulgarian and the
// Serbian and Macedonian alphabets add.
const weighted cyrillic[] = {
    {U"о", 11}, {U"е", 8.5}, {U"а", 8}, {U"и", 7.4}, {U"н", 6.7}, {U"т", 6.3}, {U"с", 5.5}, {U"р", 4.7},
    {U"в", 4.5}, {U"л", 4.4}, {U"к", 3.5}, {U"м", 3.2}, {U"д", 3}, {U"п", 2.8}, {U"у", 2.6}, {U"я", 2},
    {U"ы", 1.9}, {U"ь", 1.7}, {U"гз", 1.7}, {U"б", 1.6}, {U"ч", 1.4}, {U"й", 1.2}, {U"хж", 1},
    {U"і", 0.8}, {U"ш", 0.7}, {U"ю", 0.6}, {U"ц", 0.5}, {U"щэ", 0.35}, {U"ф", 0.26}, {U"їє", 0.1},
    {U"ёъў", 0.05}, {U"ґђјљњћџѓќѕ", 0.02},
    {U"«»—\u00A0", 0.5}, {U"–“”„…", 0.2}, {U"№’", 0.1},
};

const weighted greek[] = {
    {U"α", 11}, {U"ο", 8.5}, {U"ε", 7.5}, {U"τ", 7.5}, {U"ι", 6.5}, {U"ν", 6.5}, {U"σ", 5}, {U"η", 4},
    {U"ρ", 4.5}, {U"κπ", 4}, {U"υ", 3.5}, {U"μ", 3.2}, {U"λ", 2.8}, {U"ς", 2.5}, {U"γδ", 1.8},
    {U"άό", 1.5}, {U"ωίθέ", 1.2}, {U"χή", 1}, {U"φβύ", 0.7}, {U"ώξ", 0.5}, {U"ζ", 0.4}, {U"ψ", 0.1},
    {U"ϊϋΐΰ", 0.05},
    {U"«»΄", 0.3}, {U"–—’…\u00A0", 0.2}, {U"·", 0.1},
};

// Turkish, with the Western letters it shares.
const weighted turkish[] = {
    {U"ı", 5}, {U"ş", 2}, {U"ü", 2}, {U"ç", 1.3}, {U"ğ", 1.2}, {U"ö", 1}, {U"i", 0.5}, {U"âîû", 0.1},
    {U"’“”–", 0.3}, {U"—…\u00A0«»°", 0.1},
};

const weighted hebrew[] = {
    {U"י", 11}, {U"ו", 10}, {U"ה", 9}, {U"ל", 7}, {U"מא", 6}, {U"ר", 5.5}, {U"תב", 5}, {U"נ", 4.5},
    {U"ש", 4}, {U"ם", 3}, {U"ע", 3}, {U"דכח", 2.5}, {U"קן", 2}, {U"פ", 1.5}, {U"גסצטך", 1}, {U"ז", 0.8},
    {U"ףץ", 0.3},
    {U"\u05B0\u05B4\u05B7\u05B8\u05BC", 0.3}, {U"\u05B1\u05B2\u05B3\u05B5\u05B6\u05B9\u05BB\u05C1\u05C2", 0.1},
    {U"–\u00A0", 0.2}, {U"״׳…", 0.1},
};

const weighted arabic[] = {
    {U"ا", 12}, {U"ل", 11}, {U"ي", 7}, {U"مون", 6}, {U"ر", 4.5}, {U"ه", 4}, {U"ت", 4}, {U"ب", 3.5},
    {U"عد", 3}, {U"ةف", 2.5}, {U"كقسحأ", 2}, {U"إجشىصخ", 1}, {U"طئ", 0.6}, {U"زثذ", 0.6}, {U"ضءغ", 0.4},
    {U"ظؤآ", 0.2}, {U"پچژگکی", 0.2}, {U"ـ", 0.1},
    {U"\u064B\u064E\u064F\u0650\u0651\u0652", 0.2}, {U"\u064C\u064D", 0.1},
    {U"،", 1}, {U"؟؛", 0.2}, {U"«»\u00A0", 0.1},
};

std::span<const weighted> weightsOf(letterSet set) {
    switch (set) {
    case letterSet::western: return western;
    case letterSet::centralEuropean: return centralEuropean;
    case letterSet::cyrillic: return cyrillic;
    case letterSet::greek: return greek;
    case letterSet::turkish: return turkish;
    case letterSet::hebrew: return hebrew;
    case letterSet::arabic: return arabic;
    }
    return western;
}

// How often an accented letter follows another one inside a word, in the
// languages of the Latin alphabets ("ção", "Größe"; Czech "příliš").
double accentPairs(letterSet set) {
    switch (set) {
    case letterSet::western: return 0.08;
    case letterSet::centralEuropean: return 0.2;
    case letterSet::turkish: return 0.1;
    default: return 0;  // a script of its own: every letter is above ASCII
    }
}

// Log-likelihoods of what is unlikely anywhere.
const double unlisted = std::log(1e-4);     // a character none of the languages uses
const double undefined = std::log(1e-6);    // a byte the encoding leaves undefined, or a control
const double wrongCase = std::log(0.01);    // "пРИВЕТ", "ÊÁËç"
const double twoScripts = std::log(0.001);  // "cafй"
const double signInside = std::log(0.01);   // "Za¿ó³æ"

struct model {
    std::unordered_map<char32_t, double> logs;  // per character, log of its share
    double rest;                                // for one not listed
    double pairs;                               // log of accentPairs, and of the rest; 0 for a script
    double single;
};

const model& modelOf(letterSet set) {
    static const auto models = [] {
        std::unordered_map<int, model> all;
        for (letterSet s : {letterSet::western, letterSet::centralEuropean, letterSet::cyrillic, letterSet::greek,
                            letterSet::turkish, letterSet::hebrew, letterSet::arabic}) {
            model& m = all[static_cast<int>(s)];
            double total = 0;
            for (const weighted& w : weightsOf(s)) total += w.weight * w.chars.size();
            for (const weighted& w : weightsOf(s))
                for (char32_t c : w.chars) m.logs[c] = std::log(w.weight / total);
            m.rest = unlisted;
            double p = accentPairs(s);
            m.pairs = p > 0 ? std::log(p) : 0;
            m.single = p > 0 ? std::log(1 - p) : 0;
        }
        return all;
    }();
    return models.at(static_cast<int>(set));
}

bool isLetter(char32_t c) { return c && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK); }
bool isMark(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK; }
bool isUpper(char32_t c) { return u_isupper(static_cast<UChar32>(c)); }
bool isLower(char32_t c) { return u_islower(static_cast<UChar32>(c)); }

// Signs that do stand between letters: apostrophes, hyphens, the Catalan
// middle dot, the Hebrew geresh.
bool joinsWords(char32_t c) {
    auto gc = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (gc & (U_GC_PD_MASK | U_GC_PI_MASK | U_GC_PF_MASK)) || c == U'·' || c == U'\u00AD' || c == U'׳' ||
           c == U'״';
}

// Two letters of different scripts; the shared ones (a tatweel) never differ.
bool scriptsDiffer(char32_t a, char32_t b) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode x = uscript_getScript(static_cast<UChar32>(a), &status);
    UScriptCode y = uscript_getScript(static_cast<UChar32>(b), &status);
    auto shared = [](UScriptCode s) { return s == USCRIPT_COMMON || s == USCRIPT_INHERITED; };
    return U_SUCCESS(status) && !shared(x) && !shared(y) && x != y;
}

} // namespace

plausibility weigh(std::string_view bytes, const byteTable& table, letterSet set) {
    const model& m = modelOf(set);
    plausibility p;
    char32_t before = 0, prev = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const char32_t c = table[b];
        if (b >= 0x80) {
            const char32_t next = i + 1 < bytes.size() ? table[static_cast<unsigned char>(bytes[i + 1])] : 0;
            if (c == 0xFFFD || (c >= 0x80 && c < 0xA0)) {
                p.score += undefined;
            } else {
                auto it = m.logs.find(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
                p.score += it == m.logs.end() ? m.rest : it->second;
                if (isLetter(c)) {
                    ++p.letters;
                    const bool capitalInside = isUpper(c) && isLower(prev);
                    const bool lowerAfterCapitals = isLower(c) && isUpper(prev) && isUpper(before);
                    if (capitalInside || lowerAfterCapitals) p.score += wrongCase;
                    if ((isLetter(prev) && scriptsDiffer(prev, c)) || (isLetter(next) && scriptsDiffer(c, next)))
                        p.score += twoScripts;
                    if (isLetter(prev)) p.score += prev >= 0x80 ? m.pairs : m.single;
                } else if (!isMark(c) && isLetter(prev) && isLetter(next) && !joinsWords(c)) {
                    p.score += signInside;
                }
            }
        }
        before = prev;
        prev = c;
    }
    return p;
}

} // namespace tarvelo
