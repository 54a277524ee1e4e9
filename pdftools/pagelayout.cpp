#include "pdftools/pagelayout.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/units.h"

namespace tarvelo {

std::optional<paperSize> paperFor(std::string_view pageSize) {
    if (pageSize == "A4") return paperSize{a4WholeWidth, a4WholeHeight};
    if (pageSize == "Letter") return paperSize{letterWidth, letterHeight};
    return std::nullopt;
}

placement placeImage(const std::optional<paperSize>& paper, uint32_t w, uint32_t h, int orientation,
                     resolution res) {
    // The stored picture's size in points, then as seen.
    double sw = w, sh = h;
    if (res.x > 0 && res.y > 0) sw = w * 72.0 / res.x, sh = h * 72.0 / res.y;
    if (orientation >= 5) std::swap(sw, sh);
    if (!paper) return {sw, sh, 0, 0, sw, sh, orientation};
    double s = 0.92 * std::min(paper->width / sw, paper->height / sh);
    double dw = s * sw, dh = s * sh;
    return {paper->width, paper->height, (paper->width - dw) / 2, (paper->height - dh) / 2, dw, dh, orientation};
}

std::string pdfNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string drawImage(const placement& p) {
    // Where the image's unit square goes inside the unit square of the
    // picture as seen, for each orientation: a b c d e f of a PDF matrix.
    static const int turns[8][6] = {
        {1, 0, 0, 1, 0, 0},  {-1, 0, 0, 1, 1, 0}, {-1, 0, 0, -1, 1, 1}, {1, 0, 0, -1, 0, 1},
        {0, -1, -1, 0, 1, 1}, {0, -1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0},   {0, 1, -1, 0, 1, 0},
    };
    const int* t = turns[p.orientation >= 1 && p.orientation <= 8 ? p.orientation - 1 : 0];
    double m[6] = {t[0] * p.width, t[1] * p.height, t[2] * p.width, t[3] * p.height, p.x + t[4] * p.width,
                   p.y + t[5] * p.height};
    std::string out = "q";
    for (double v : m) out += " " + pdfNumber(v);
    return out + " cm /Im0 Do Q\n";
}

} // namespace tarvelo
