// "/api/split": one extract of a page list per input, or a new folder of
// parts per input: every N pages, page groups, at bookmarks or by size.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleSplit(const request& r);

} // namespace tarvelo
