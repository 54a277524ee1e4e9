// "/api/images-to-pdf": uploaded images, one page each, in one PDF.
#pragma once

#include <httplib.h>

#include "server/request.h"

void handleImagesToPDF(const request& r, httplib::Response& w);
