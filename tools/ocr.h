// Make searchable: scanned pages given an invisible text layer.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/ocr"
outcome<reply> handleOCR(const request& r);

} // namespace tarvelo
