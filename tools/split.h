// "/api/split": every N pages into a new folder per input, or one extract
// of a page list per input.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleSplit(const request& r);

} // namespace tarvelo
