// Split PDF at bookmarks: a new part at each bookmark of one level of the
// outline, named after it, each part keeping the bookmarks of its pages.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

struct chapter {
    std::string title;  // of the bookmark it starts at; "" for the pages before the first
    size_t from = 0, thru = 0;  // its pages, from 1
    std::string path;   // where it was written
};

// Writes input's parts into folder as 1.pdf, 2.pdf, ... in page order: one
// at each page that a bookmark of level (1 for the top) leads to, named
// after the first such bookmark in outline order, and one for the pages
// before the first. Gives no part, and writes none, when no bookmark of
// that level leads to a page.
outcome<std::vector<chapter>> splitAtBookmarks(const convCtx& ctx, const std::string& input, const std::string& folder,
                                               int level, const protection* lock = nullptr);

} // namespace tarvelo
