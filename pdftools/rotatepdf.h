// Rotate PDF: pages turned by multiples of 90 degrees through their
// "Rotate" entry; the content itself is not redrawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

// The rotation of a page at current turned by degrees, in 0..359.
int64_t newRotation(int64_t current, int64_t degrees);

// Writes input to output with the selected pages turned by degrees: every
// page when tokens is empty, else the pages the page list selects. A list
// that marks page 0 fails. The output is encrypted with lock when given.
outcome<> rotatePDF(const convCtx& ctx, const std::string& input, const std::string& output, int64_t degrees,
                    const std::vector<std::string>& tokens, const protection* lock = nullptr);

} // namespace tarvelo
