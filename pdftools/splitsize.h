// Split PDF by size: consecutive pages into parts that each stay within a
// size, for limits such as an e-mail's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

struct sizedPart {
    size_t from = 0, thru = 0;  // its pages, from 1
    uint64_t bytes = 0;         // its size as written
    std::string path;           // where it was written
};

// Writes input's pages into folder as 1.pdf, 2.pdf, ... in order, each
// part holding as many pages as fit in maxBytes as written, measured, not
// estimated: the fonts and images its pages share count once. A page that
// is larger on its own makes a part of its own.
outcome<std::vector<sizedPart>> splitBySize(const convCtx& ctx, const std::string& input, const std::string& folder,
                                            uint64_t maxBytes, const protection* lock = nullptr);

} // namespace tarvelo
