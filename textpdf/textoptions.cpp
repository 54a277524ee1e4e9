/*
 * Reads the form's strings into options. A bad size or font quietly becomes the default, while an
 * unknown encoding is an error.
 */
#include "textpdf/textoptions.h"

#include "base/text.h"

#include <cmath>
#include <utility>

namespace tarvelo {

namespace {

const std::pair<const char*, const char*> cssFamilies[] = {
    {"Sans", R"("Segoe UI", Arial, "Noto Sans", "Microsoft YaHei UI", "Yu Gothic UI", "Malgun Gothic", "Nirmala UI", sans-serif)"},
    {"Serif", R"("Times New Roman", "Noto Serif", "SimSun", "Yu Mincho", "Batang", serif)"},
    {"Mono", R"(Consolas, "Courier New", "Noto Sans Mono", "MS Gothic", monospace)"},
};

} // namespace

textOptions textOptionsOf(const std::string& fontSize, const std::string& font) {
    textOptions o;
    o.size = fontSizeOf(fontSize);
    // The match is exact, so "sans" is unknown and the default stays.
    if (!cssFamily(font).empty()) o.family = font;
    return o;
}

double fontSizeOf(const std::string& field) {
    const auto v = parseDecimal(field);
    // NaN compares false with both bounds, so it needs its own test. 6 and 36 pass; 5.9 and 36.5
    // give 11.
    if (!v || std::isnan(*v) || *v < 6 || *v > 36) return 11;
    return *v;
}

std::string_view cssFamily(const std::string& family) {
    for (auto [name, css] : cssFamilies)
        if (family == name) return css;
    return "";
}

outcome<const textEncoding*> encodingOf(const std::string& field) {
    // Null here is a success, distinct from the error below.
    if (field.empty() || field == "auto") return nullptr;
    if (const textEncoding* e = encodingNamed(field)) return e;
    return fail("unknown encoding " + quote(field) + ": leave Encoding on Automatic or choose one it lists");
}

} // namespace tarvelo
