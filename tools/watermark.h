// "/api/watermark": a line of text or a picture drawn on the chosen pages,
// faint, turned, above or behind what the page shows.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleWatermark(const request& r);

} // namespace tarvelo
