// "/api/check/image?name=<file name>": whether Images to PDF can take one
// image, the raw file as the body, so that the page can tell as soon as
// an image is added.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// {"ok": true, "width", "height", "pages"}, or the error Images to PDF
// would give for the file.
outcome<reply> handleCheckImage(const request& r);

} // namespace tarvelo
