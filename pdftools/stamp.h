// Stamping: the pages of a small PDF of labels (page numbers, marks) drawn
// upright at one of the six spots of other pages, as the reader shows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/pagespot.h"
#include "pdftools/protection.h"

namespace tarvelo {

// Label page label (from 0) drawn on page page (from 0): its baseline
// starts at originX, originY (points from its page's lower left) and size
// is the room it takes from there; it goes at position, margin points in
// from the edges of the page's visible box.
struct stampSpot {
    size_t page, label;
    spotPosition position;
    labelSize size;
    double originX, originY;
    double margin;
};

// Writes input to output with every spot's label drawn above the page's
// content, encrypted with lock when one is given. Each label's fonts are
// copied over once, however many pages use them.
outcome<> stampPages(const convCtx& ctx, const std::string& input, const std::string& labels,
                     const std::string& output, const std::vector<stampSpot>& spots, const protection* lock);

} // namespace tarvelo
