// Compress PDF: each input rewritten compactly, never saved larger.
#pragma once

#include <httplib.h>

#include "server/request.h"

// "/api/compress"
void handleCompress(const request& r, httplib::Response& w);
