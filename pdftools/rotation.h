// Page rotations as readers take them. A "Rotate" entry should be a
// multiple of 90; readers ignore any other value and bring the rest into
// 0..270, so the tools do the same to every input before they use or
// write a page.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstdint>

namespace tarvelo {

// 0, 90, 180 or 270 for a "Rotate" value: 0 for anything that is not a
// whole multiple of 90.
int64_t readerRotation(QPDFObjectHandle value);

// Rewrites each "Rotate" entry of pdf's pages and page tree nodes that is
// not already one of 0, 90, 180 and 270, where it stands. True when it
// rewrote any.
bool normaliseRotations(QPDF& pdf);

} // namespace tarvelo
