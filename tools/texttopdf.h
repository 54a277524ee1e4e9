// "/api/text-to-pdf": each uploaded text file as one A4 PDF.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleTextToPDF(const request& r);

} // namespace tarvelo
