// "/api/rotate": pages turned by multiples of 90 degrees.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleRotate(const request& r);

} // namespace tarvelo
