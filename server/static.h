// The page: the embedded "ui" folder served as plain files.
#pragma once

#include "server/request.h"
#include "server/response.h"

namespace tarvelo {

// Answers a request for one of the page's files, always with the whole file.
void servePage(const request& r, response& w);

} // namespace tarvelo
