// The pages a tool that marks pages (numbers, watermarks) works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// The pages (from 1, ascending) of the document name, of count pages, that
// tokens of the page list list select; every page when there are none. A
// list that selects no page of it refuses the whole run, as the results
// are saved all or none; pages past its end are told in notes.
outcome<std::vector<int64_t>> chosenPages(const std::vector<std::string>& tokens, const std::string& list,
                                          int64_t count, const std::string& name, std::vector<std::string>& notes);

} // namespace tarvelo
