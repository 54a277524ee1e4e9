// The desktop services the page asks for: showing a folder or a saved file
// in the file manager, and the folder picker.
#pragma once

#include <httplib.h>

#include "server/request.h"

// "/api/open": query "path" (default: the default output folder) and
// "select" ("1" only). Replies {"ok": true}.
void handleOpen(const request& r, httplib::Response& w);

// "/api/choose-folder": replies {"dir": folder}, "" after a cancel.
void handleChooseFolder(const request& r, httplib::Response& w);
