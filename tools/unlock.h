// "/api/unlock": each PDF saved without its password and permissions.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleUnlock(const request& r);

} // namespace tarvelo
