#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/info": the default output folder, the home folder (which the page
// shows as "~") and the version.
outcome<reply> handleInfo(const request& r);

} // namespace tarvelo
