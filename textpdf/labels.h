// Short lines of text, one to a page of a PDF, for drawing onto the pages
// of other documents: page numbers, stamps. Every character is drawn in
// the first candidate font that has it, right-to-left text shaped and
// reordered, and each font subset is embedded once for all the lines.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

// Where a line was drawn and how much room it takes, in points: its
// baseline starts at (x, y) from the lower left of its page; it runs
// width along and its fonts reach ascent above and descent below the
// baseline.
struct labelMetrics {
    double x, y;
    double width, ascent, descent;
};

struct labelsDrawn {
    std::vector<labelMetrics> labels;
    int missing = 0;  // the most characters of one label drawn as "?", having no font
};

// Writes labels[i] on page i + 1 of a new PDF at path, in sans-serif at
// size points.
outcome<labelsDrawn> writeLabels(const convCtx& ctx, const std::string& path,
                                 const std::vector<std::u32string>& labels, double size);

} // namespace tarvelo
