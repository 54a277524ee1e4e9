// The desktop services the page asks for: showing a folder or a saved file
// in the file manager, and the folder picker.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/open": query "path" (default: the default output folder) and
// "select" ("1" only). Replies {"ok": true}.
outcome<reply> handleOpen(const request& r);

// "/api/choose-folder": replies {"dir": folder}, "" after a cancel.
outcome<reply> handleChooseFolder(const request& r);

} // namespace tarvelo
