// The desktop services: showing a folder or a saved file in the file
// manager, and the folder picker.
#pragma once

#include <string>

#include "base/error.h"

namespace tarvelo {

// Opens path (absolute) with the desktop's default application; with select,
// shows the file selected in its folder, or opens that folder where no file
// manager takes the request. Does not wait; fails only when nothing can be
// started or the path is refused.
outcome<> openPath(const std::string& path, bool select);

// Shows the folder picker and waits for it: the chosen folder, or "" when
// the user cancelled.
outcome<std::string> chooseFolder();

} // namespace tarvelo
