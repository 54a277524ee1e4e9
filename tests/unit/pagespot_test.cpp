#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pdftools/pagespot.h"

using namespace tarvelo;

namespace {

struct point {
    double x, y;
};

// p on the page as a reader shows it: turned clockwise by rotate about the
// box, measured from the shown lower-left corner.
point shown(point p, const pageBox& box, int64_t rotate) {
    const double t = static_cast<double>(rotate) * std::numbers::pi / 180;
    auto turn = [&](point q) {
        const double x = q.x - box.llx, y = q.y - box.lly;
        return point{x * std::cos(t) + y * std::sin(t), -x * std::sin(t) + y * std::cos(t)};
    };
    const point corners[] = {turn({box.llx, box.lly}), turn({box.urx, box.lly}), turn({box.llx, box.ury}),
                             turn({box.urx, box.ury})};
    double minX = corners[0].x, minY = corners[0].y;
    for (const point& c : corners) minX = std::min(minX, c.x), minY = std::min(minY, c.y);
    const point q = turn(p);
    return {q.x - minX, q.y - minY};
}

point apply(const std::array<double, 6>& m, point p) {
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

} // namespace

TEST(PageSpot, Names) {
    EXPECT_EQ(spotNamed("top-left"), spotPosition::topLeft);
    EXPECT_EQ(spotNamed("bottom-center"), spotPosition::bottomCenter);
    EXPECT_EQ(spotNamed("bottom-right"), spotPosition::bottomRight);
    EXPECT_FALSE(spotNamed("bottom-centre"));
    EXPECT_FALSE(spotNamed("Top-Left"));
    EXPECT_FALSE(spotNamed(""));
}

// Every spot on every turn of a page at the origin and of one whose visible
// box lies elsewhere: the label's box, as shown, lies upright margin points
// in from the edges its spot names.
TEST(PageSpot, LabelSitsWhereTheReaderSeesIt) {
    const pageBox boxes[] = {{0, 0, 595, 842}, {100, 50, 400, 500}, {-200, -300, 412, 492}};
    const spotPosition spots[] = {spotPosition::topLeft,    spotPosition::topCenter,    spotPosition::topRight,
                                  spotPosition::bottomLeft, spotPosition::bottomCenter, spotPosition::bottomRight};
    const labelSize label{40, 8, 2};
    const double margin = 20;
    for (const pageBox& box : boxes)
        for (int64_t rotate : {0, 90, 180, 270})
            for (spotPosition spot : spots) {
                const auto m = spotMatrix(spot, box, rotate, label, margin);
                const point a = shown(apply(m, {0, -label.descent}), box, rotate);
                const point b = shown(apply(m, {label.width, label.ascent}), box, rotate);
                const bool sideways = rotate % 180 != 0;
                const double w = sideways ? box.ury - box.lly : box.urx - box.llx;
                const double h = sideways ? box.urx - box.llx : box.ury - box.lly;
                const auto at = testing::Message() << "box " << box.llx << "," << box.lly << " rotate " << rotate
                                                   << " spot " << static_cast<int>(spot);
                // Upright: the label's start is at its shown lower left.
                EXPECT_NEAR(b.x - a.x, label.width, 1e-9) << at;
                EXPECT_NEAR(b.y - a.y, label.ascent + label.descent, 1e-9) << at;
                switch (spot) {
                case spotPosition::topLeft:
                case spotPosition::bottomLeft: EXPECT_NEAR(a.x, margin, 1e-9) << at; break;
                case spotPosition::topRight:
                case spotPosition::bottomRight: EXPECT_NEAR(b.x, w - margin, 1e-9) << at; break;
                default: EXPECT_NEAR(a.x + b.x, w, 1e-9) << at;
                }
                if (spot == spotPosition::topLeft || spot == spotPosition::topCenter || spot == spotPosition::topRight)
                    EXPECT_NEAR(b.y, h - margin, 1e-9) << at;
                else
                    EXPECT_NEAR(a.y, margin, 1e-9) << at;
            }
}
