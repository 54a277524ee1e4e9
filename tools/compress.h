// Compress PDF: each input rewritten compactly, never saved larger.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/compress"
outcome<reply> handleCompress(const request& r);

} // namespace tarvelo
