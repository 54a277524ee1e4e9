// Measuring a document's page tree before the library walks it: the
// library follows the tree recursively and turns every repeat of a page
// into a new page object, so a few megabytes of crafted tree could cost
// minutes and gigabytes, or the program's stack, before any limit applies.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <expected>

#include "base/error.h"

namespace tarvelo {

struct pageTreeFault {
    error why;
    bool tooManyPages = false;  // else the tree is broken: it loops, repeats a branch or nests too deep
};

// The number of pages the library will find in pdf's page tree, each repeat
// of a page counted as the library counts it. Fails as soon as more than
// limit pages are seen, and on a tree that no repair could make usable.
std::expected<size_t, pageTreeFault> pagesInTree(QPDF& pdf, size_t limit);

} // namespace tarvelo
