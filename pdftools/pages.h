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

// The pages that the tokens select in a document of count pages, ascending,
// each once, with page 0 in front when a token left it marked. Fails on a
// number beyond the signed 64-bit range.
outcome<std::vector<int64_t>> selectPages(const std::vector<std::string>& tokens, int64_t count);

} // namespace tarvelo
