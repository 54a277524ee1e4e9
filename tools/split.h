// "/api/split": every N pages into a new folder per input, or one extract
// of a page list per input.
#pragma once

#include <httplib.h>

#include "server/request.h"

void handleSplit(const request& r, httplib::Response& w);
