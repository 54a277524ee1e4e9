// Organize pages: pages of one or more PDFs, picked, ordered and turned by
// a plan, as one new document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/preparer.h"

namespace tarvelo {

// One page of the result: page (from 1) of input file (from 0), turned by
// turn degrees clockwise from where it stands, a multiple of 90.
struct pagePick {
    size_t file = 0;
    int64_t page = 0;
    int64_t turn = 0;
};

// The plan as the page sends it: a JSON list of {"file", "page",
// "rotation"} (rotation may be left out). Everything but the pages' upper
// bound is checked here, against the number of files.
outcome<std::vector<pagePick>> readPlan(std::string_view json, size_t files);

// Builds the plan's pages into out, taking each input from prep in order:
// pages with their annotations and form fields, links between kept pages,
// the inputs' bookmarks that lead to kept pages, their named destinations.
// A page past its input's end fails, naming the input.
outcome<> organizePDF(const convCtx& ctx, preparer& prep, const std::vector<pagePick>& plan,
                      const std::vector<std::string>& names, const std::string& out);

} // namespace tarvelo
