#pragma once

#include <httplib.h>

#include "server/request.h"

// "/api/organize": the pages of the uploaded PDFs that the form's "plan"
// names, in its order and turned as it says, as one PDF in the output folder.
void handleOrganize(const request& r, httplib::Response& w);
