#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/organize": the pages of the uploaded PDFs that the form's "plan"
// names, in its order and turned as it says, as one PDF in the output folder.
outcome<reply> handleOrganize(const request& r);

} // namespace tarvelo
