// Where the fonts for text PDFs come from: each family's own system fonts,
// a shared fallback list that reaches every script installed here, and the
// DejaVu fonts compiled into the executable as the last resort.
#pragma once

#include <fontconfig/fontconfig.h>

#include <map>
#include <string>
#include <vector>

namespace tarvelo {

struct systemFonts {
    std::map<std::string, std::vector<std::string>> families;  // "Sans", "Serif", "Mono"
    std::vector<std::string> fallback;
    // fontconfig's character set of each file above whose first font it
    // describes (the one the font cache loads), from fontconfig's own cache.
    std::map<std::string, const FcCharSet*> coverage;
};

// fontconfig's best TrueType-outline match per family, and its sorted list
// for sans-serif trimmed to the fonts that add coverage, so that every
// script installed here is reachable. Asked once per process.
const systemFonts& systemFontFiles();

// Whether fontconfig knows that candidate has no c, so that the font need
// not be loaded to find it out; false for a candidate it does not describe.
bool listedWithout(const std::string& candidate, char32_t c);

// The ordered candidates for a family: its own files, the whole fallback
// list, the family's embedded font, and "builtin:DejaVuSans.ttf" last.
std::vector<std::string> candidateFonts(const std::string& family);

} // namespace tarvelo
