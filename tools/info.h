#pragma once

#include "server/reply.h"
#include "server/request.h"

// "/api/info": the default output folder and the version.
outcome<reply> handleInfo(const request& r);
