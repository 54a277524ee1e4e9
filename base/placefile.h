// Finding a free name and moving a result there without ever replacing a
// file that is already in place.
#pragma once

#include <string>

#include "base/error.h"

namespace tarvelo {

// The first free path in folder for name: name, then "stem (2).ext", ...
// A name that starts like our staging folders' is offered with "_" for its
// dot, so that no result ever looks like a leftover of ours.
std::string uniquePath(const std::string& folder, const std::string& name);

// "stem (n).ext" for "stem.ext".
std::string numberedName(const std::string& name, int n);

// Renames, or where renaming can't work copies through a hidden staging
// folder beside the target, so that the target only ever appears whole.
// Never replaces an existing target.
outcome<> moveFile(const std::string& source, const std::string& target);

// moveFile that tells a taken target apart: false, and nothing moved, when
// something already exists under target.
outcome<bool> moveNoReplace(const std::string& source, const std::string& target);

// Flushes every file in folder to the disk, all of them in one go: for
// results written without a flush of their own, before the folder that
// holds them is put in place.
outcome<> flushFiles(const std::string& folder);

} // namespace tarvelo
