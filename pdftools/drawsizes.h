// How large the pages draw each image, found by following the current
// transformation matrix through their content and the forms they draw.
#pragma once

#include <qpdf/QPDF.hh>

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

} // namespace tarvelo
