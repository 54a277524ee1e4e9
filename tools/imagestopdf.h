// "/api/images-to-pdf": uploaded images, one page each, in one PDF.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleImagesToPDF(const request& r);

} // namespace tarvelo
