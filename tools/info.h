#pragma once

#include "server/request.h"

// "/api/info": the default output folder and the version.
void handleInfo(const request& r, httplib::Response& w);
