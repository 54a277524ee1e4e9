// Split PDF: every N pages into a new folder per input, or one extract of a
// page list per input. Every part is a fresh document that receives copies
// of its own pages only, so it carries only the fonts and images they use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

// Writes input's pages into folder in parts of n pages: "000_1.pdf" for a
// part of one page, "000_4-6.pdf" for a longer one (000 being input's file
// name without ".pdf"). The parts are not flushed to the disk one by one:
// whoever places them flushes them all at once. Both write encrypted with
// lock when it is given.
outcome<> splitPDF(const convCtx& ctx, const std::string& input, const std::string& folder, int64_t n,
                   const protection* lock = nullptr);

// A part: pages of the input, from 0 and ascending, and where it goes.
struct splitPart {
    std::vector<size_t> pages;
    std::string path;
};

// Writes each part, not flushed to the disk, as splitPDF does.
outcome<> writeParts(const convCtx& ctx, const std::string& input, const std::vector<splitPart>& parts,
                     const protection* lock = nullptr);

// Writes the pages that the page-list tokens select, in ascending order,
// to output; an empty file when they select no page of the document.
outcome<> extractPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                     const std::vector<std::string>& tokens, const protection* lock = nullptr);

} // namespace tarvelo
