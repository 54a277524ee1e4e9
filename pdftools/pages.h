// Page lists that the user types for Split and Rotate: "1-3,5", "l-2-",
// "!4", "even". Checked and cut into tokens up front; evaluated against
// each document's page count when a page operation runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// The tokens of a page list after all white space is removed; empty text
// gives no tokens. Fails when the list has bad syntax.
outcome<std::vector<std::string>> pageSelection(std::string_view text);

// Pages from thru, both included.
struct pageRun {
    int64_t from, thru;
};

struct pageChoice {
    // Selected, ascending, each once, with page 0 in front when a token
    // left it marked.
    std::vector<int64_t> pages;
    // The pages past the last one that the list would select were they
    // there, ascending and merged: "1-3,9" of 4 pages names 9.
    std::vector<pageRun> pastEnd;
};

// What the tokens select in a document of count pages. Fails on a number
// beyond the signed 64-bit range.
outcome<pageChoice> choosePages(const std::vector<std::string>& tokens, int64_t count);

// choosePages' pages alone.
outcome<std::vector<int64_t>> selectPages(const std::vector<std::string>& tokens, int64_t count);

// "9" or "9-12".
std::string runLabel(pageRun r);

// Tells that pastEnd of the document named name, of count pages, are not
// there: page 9 is past the end of "a.pdf", which has 4 pages.
std::string pastEndNote(const std::vector<pageRun>& pastEnd, std::string_view name, int64_t count);

} // namespace tarvelo
