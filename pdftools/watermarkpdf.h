// Watermarks: one stamp, a picture or a line of text made ahead as the
// first page of a small PDF, drawn on chosen pages of a document as one
// form that every page shares, so that a long document grows by one stamp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/overlay.h"
#include "pdftools/pagespot.h"
#include "pdftools/protection.h"

namespace tarvelo {

struct watermarkLook {
    double opacity = 0.3;              // from 0 (unseen) to 1
    std::optional<double> angle;       // degrees anticlockwise as shown; none: along the page's diagonal
    double scale = 0.5;                // the stamp's width over the page's, as shown
    std::optional<spotPosition> spot;  // none: the middle of the page
    layer where = layer::above;
};

// How far the stamp keeps from the edges at the six spots, in points.
inline constexpr double watermarkMargin = 28;

// Writes input to output with the part box of stamp's first page (its
// visible box when none is given) drawn on pages (from 0) as look says,
// upright on every page as the reader shows it, encrypted with lock when
// one is given.
outcome<> watermarkPDF(const convCtx& ctx, const std::string& input, const std::string& stamp,
                       const std::optional<pageBox>& box, const std::string& output, const std::vector<size_t>& pages,
                       const watermarkLook& look, const protection* lock);

} // namespace tarvelo
