// Folders on the local file system.
#pragma once

#include <string>

#include "base/error.h"

namespace tarvelo {

// Creates path and its missing parents with mode 755; an existing folder
// is no failure.
outcome<> makeFolders(const std::string& path);

// Flushes folder's entries (new names, renames) to the disk.
outcome<> syncFolder(const std::string& path);

// The folder part of a path: "." when it has none, "/" for the root.
std::string folderOf(const std::string& path);

// The file part of a path: all after its last "/".
std::string fileOf(const std::string& path);

} // namespace tarvelo
