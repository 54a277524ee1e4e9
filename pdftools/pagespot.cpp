/*
 * Turns a named spot into the matrix that puts a label there on a page that may be shown rotated.
 * The position is first worked out in shown coordinates, where left and top are as the reader sees
 * them, and only then mapped back to the page's own axes.
 */
#include "pdftools/pagespot.h"

#include <utility>

namespace tarvelo {

std::optional<spotPosition> spotNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, spotPosition> names[] = {
        {"top-left", spotPosition::topLeft},       {"top-center", spotPosition::topCenter},
        {"top-right", spotPosition::topRight},     {"bottom-left", spotPosition::bottomLeft},
        {"bottom-center", spotPosition::bottomCenter}, {"bottom-right", spotPosition::bottomRight},
    };
    // The match is exact, so "Top-Left" gives nullopt.
    for (const auto& [n, p] : names)
        if (n == name) return p;
    return std::nullopt;
}

matrix times(const matrix& a, const matrix& b) {
    // Order matters: a move by 10 along x, then a scaling by 2, gives e = 20; the other way round
    // it gives 10.
    return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3],        a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

std::array<double, 6> spotMatrix(spotPosition spot, const pageBox& box, int64_t rotate, const labelSize& label,
                                 double margin) {
    const bool sideways = rotate == 90 || rotate == 270;
    const double w = box.urx - box.llx, h = box.ury - box.lly;
    const double shownW = sideways ? h : w, shownH = sideways ? w : h;
    const bool top = spot == spotPosition::topLeft || spot == spotPosition::topCenter || spot == spotPosition::topRight;
    const bool left = spot == spotPosition::topLeft || spot == spotPosition::bottomLeft;
    const bool right = spot == spotPosition::topRight || spot == spotPosition::bottomRight;
    // The baseline's start as shown, from the shown lower-left corner.
    const double u = left ? margin : right ? shownW - margin - label.width : (shownW - label.width) / 2;
    // Ascent or descent is counted in, so the glyphs and not the baseline keep the margin.
    const double v = top ? shownH - margin - label.ascent : margin + label.descent;
    // Readers turn the page clockwise by rotate: undo that for the spot and
    // turn the label with it so that it reads upright.
    switch (rotate) {
    // On a 612 by 792 box at 0 0, u = 736 and v = 39 give the origin 573 736: the page's right
    // edge is shown at the bottom, and text runs up the page's y axis.
    case 90: return {0, 1, -1, 0, box.urx - v, box.lly + u};
    case 180: return {-1, 0, 0, -1, box.urx - u, box.ury - v};
    case 270: return {0, -1, 1, 0, box.llx + v, box.ury - u};
    default: return {1, 0, 0, 1, box.llx + u, box.lly + v};
    }
}

} // namespace tarvelo
