/*
 * Asks fontconfig once for the installed TrueType-outline fonts and builds ordered candidate lists
 * from the answer. Each generic family keeps its best file, one trimmed sans-serif list serves all
 * families as fallback, and embedded fonts close the list. The same queries record character sets
 * by path, which lets listedWithout rule a font out before it is loaded.
 */
#include "textpdf/fontlists.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace tarvelo {

namespace {

// Only fonts with TrueType outlines can be used; fontconfig calls those
// "TrueType" whatever the file's extension.
bool trueTypeOutlines(FcPattern* font) {
    // The string belongs to the pattern and must not be freed here.
    FcChar8* format = nullptr;
    return FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
           std::string(reinterpret_cast<char*>(format)) == "TrueType";
}

// fontconfig's sorted list of regular upright font files for a generic
// family, TrueType outlines only, each file once; the character sets of
// their first fonts go into coverage, kept for the life of the process.
std::vector<std::string> sorted(const char* generic, bool trim, std::map<std::string, const FcCharSet*>& coverage) {
    std::vector<std::string> files;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    // fontconfig expects both substitutions, the configured rules and then the defaults, before a
    // pattern is sorted against.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcFontSet* set = FcFontSort(nullptr, pat, trim ? FcTrue : FcFalse, nullptr, &res);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (!trueTypeOutlines(set->fonts[i]) ||
                FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            std::string path(reinterpret_cast<char*>(file));
            // A collection shows up as several patterns with one path; the file keeps the position
            // of its first.
            if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
            int index = -1;
            FcCharSet* chars = nullptr;
            // Only index 0 describes the font that gets loaded from a collection. A file seen
            // solely under other indexes is still listed but has no coverage, so listedWithout
            // answers false and the font is loaded to find out.
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index == 0 &&
                FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
                !coverage.contains(path))
                coverage[path] = FcCharSetCopy(chars);
        }
        // This frees the patterns with their paths and character sets. The path was copied into a
        // string, and FcCharSetCopy took a reference of its own.
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pat);
    return files;
}

systemFonts ask() {
    systemFonts s;
    const std::pair<const char*, const char*> generic[] = {
        {"Sans", "sans-serif"}, {"Serif", "serif"}, {"Mono", "monospace"}};
    for (auto [family, name] : generic) {
        auto best = sorted(name, false, s.coverage);
        // Coverage was recorded for the whole sort before this cut, so it also describes files
        // that are not kept here.
        if (best.size() > 1) best.resize(1);
        s.families[family] = best;
    }
    s.fallback = sorted("sans-serif", true, s.coverage);
    return s;
}

} // namespace

const systemFonts& systemFontFiles() {
    static const systemFonts fonts = ask();
    return fonts;
}

bool listedWithout(const std::string& candidate, char32_t c) {
    const auto& coverage = systemFontFiles().coverage;
    auto it = coverage.find(candidate);
    return it != coverage.end() && !FcCharSetHasChar(it->second, c);
}

std::vector<std::string> candidateFonts(const std::string& family) {
    const systemFonts& sys = systemFontFiles();
    std::vector<std::string> out;
    // A name that is not a key, such as "sans-serif", adds no file of its own and starts with the
    // fallback list.
    if (auto it = sys.families.find(family); it != sys.families.end()) out = it->second;
    // A family's best file may come up again here; loadFont gives the same entry for both.
    out.insert(out.end(), sys.fallback.begin(), sys.fallback.end());
    if (family == "Mono") out.push_back("builtin:DejaVuSansMono.ttf");
    if (family == "Serif") out.push_back("builtin:DejaVuSerif.ttf");
    out.push_back("builtin:DejaVuSans.ttf");
    return out;
}

} // namespace tarvelo
