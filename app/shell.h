// The desktop services the page asks for: showing a folder or a saved file
// in the file manager, and the folder picker.
#pragma once

#include <string>

#include "server/error.h"
#include "server/request.h"

// Opens path (absolute) with the desktop's default application; with select,
// shows the file selected in its folder, or opens that folder where no file
// manager takes the request. Does not wait; fails only when nothing can be
// started or the path is refused.
outcome<> openPath(const std::string& path, bool select);

// Shows the folder picker and waits for it: the chosen folder, or "" when
// the user cancelled.
outcome<std::string> chooseFolder();

// "/api/open": query "path" (default: the default output folder) and
// "select" ("1" only). Replies {"ok": true}.
void handleOpen(const request& r, httplib::Response& w);

// "/api/choose-folder": replies {"dir": folder}, "" after a cancel.
void handleChooseFolder(const request& r, httplib::Response& w);
