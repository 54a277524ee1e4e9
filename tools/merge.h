#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/merge": the uploaded PDFs, in order, as one PDF in the output folder.
outcome<reply> handleMerge(const request& r);

} // namespace tarvelo
