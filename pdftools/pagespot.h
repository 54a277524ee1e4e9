// Where a page number goes: the six spots of a page as the reader shows it,
// turned back into the page's own coordinates, so that a number sits at
// the bottom right as seen whatever the page's "Rotate" and wherever its
// visible box lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvelo {

enum class spotPosition { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };

// The position named "top-left", "top-center", ... "bottom-right".
std::optional<spotPosition> spotNamed(std::string_view name);

// A rectangle in the page's default user space.
struct pageBox {
    double llx, lly, urx, ury;
};

// A label to place, in points: its advance from the baseline's start, and
// how far its glyphs reach above and below the baseline.
struct labelSize {
    double width, ascent, descent;
};

// A matrix "a b c d e f", as for cm.
using matrix = std::array<double, 6>;

// a then b, as two cm operators "b cm a cm" in a row set them.
matrix times(const matrix& a, const matrix& b);

// The matrix "a b c d e f" (as for cm) that takes the label's own space,
// baseline from the origin along x, y up, onto the page so that it reads
// upright at spot, margin points inside the visible box as shown when the
// page is turned by rotate (0, 90, 180 or 270) degrees.
std::array<double, 6> spotMatrix(spotPosition spot, const pageBox& box, int64_t rotate, const labelSize& label,
                                 double margin);

} // namespace tarvelo
