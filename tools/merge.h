#pragma once

#include <httplib.h>

#include "server/request.h"

// "/api/merge": the uploaded PDFs, in order, as one PDF in the output folder.
void handleMerge(const request& r, httplib::Response& w);
