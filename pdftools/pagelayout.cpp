#include "pdftools/pagelayout.h"

#include <algorithm>
#include <cstdio>

#include "base/units.h"

std::optional<paperSize> paperFor(std::string_view pageSize) {
    if (pageSize == "A4") return paperSize{a4WholeWidth, a4WholeHeight};
    if (pageSize == "Letter") return paperSize{letterWidth, letterHeight};
    return std::nullopt;
}

placement placeImage(const std::optional<paperSize>& paper, uint32_t w, uint32_t h) {
    if (!paper) return {double(w), double(h), 0, 0, double(w), double(h)};
    double s = 0.92 * std::min(paper->width / w, paper->height / h);
    double dw = s * w, dh = s * h;
    return {paper->width, paper->height, (paper->width - dw) / 2, (paper->height - dh) / 2, dw, dh};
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
    return "q " + pdfNumber(p.width) + " 0 0 " + pdfNumber(p.height) + " " + pdfNumber(p.x) + " " + pdfNumber(p.y) +
           " cm /Im0 Do Q\n";
}
