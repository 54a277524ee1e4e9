// How large the pages draw each image, found by following the current
// transformation matrix through their content and the forms they draw.
#pragma once

#include <qpdf/QPDF.hh>

#include <array>
#include <map>
#include <vector>

namespace tarvelo {

struct imageUse {
    QPDFObjectHandle image;
    double width = 0;         // the largest size it is drawn at, in points,
    double height = 0;        // or the largest page listing it when never drawn
    bool drawn = false;
    bool unreadable = false;  // listed where content can't be read: how it is drawn is unknown
};

// Every image XObject that the pages' resources, and those of the forms
// they draw, list.
std::map<QPDFObjGen, imageUse> imageUses(QPDF& doc, const std::vector<QPDFObjectHandle>& pages);

// m applied first, then n; both a b c d e f, as for cm.
std::array<double, 6> matrixTimes(const std::array<double, 6>& m, const std::array<double, 6>& n);

// One image drawn on a page: the unit square of its samples goes to the
// page's default user space under ctm (a b c d e f, as for cm).
struct imagePlacement {
    QPDFObjectHandle image;
    std::array<double, 6> ctm;
};

// What one page draws, through the forms it draws too.
struct pageDrawing {
    std::vector<imagePlacement> images;  // in the order drawn
    bool visibleText = false;            // text shown in a render mode other than 3 (invisible)
    bool invisibleText = false;          // text shown in render mode 3
    bool unreadable = false;             // some of its content couldn't be read
};
pageDrawing drawingOf(QPDF& doc, QPDFObjectHandle page);

} // namespace tarvelo
