// "/api/rotate": pages turned by multiples of 90 degrees.
#pragma once

#include <httplib.h>

#include "server/request.h"

void handleRotate(const request& r, httplib::Response& w);
