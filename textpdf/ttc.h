// The two looks into raw TrueType data that come before the font reader:
// reducing a collection to one font, and finding a table by its tag.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvelo {

// The standalone font file for font number index of a TrueType collection
// ("ttcf"): its directory with every table copied after it, each starting
// on a multiple of 4, checksums unchanged.
outcome<std::string> extractTTC(std::string_view ttc, uint32_t index);

// True when the font's table directory lists a table with this tag; the
// search stops at the first record not wholly inside the data.
bool hasTable(std::string_view font, std::string_view tag);

} // namespace tarvelo
