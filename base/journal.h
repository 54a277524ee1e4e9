// A save's journal. Results that land in a folder as loose files can't
// appear in one rename the way a new folder does, so before the first of
// them moves into place the save writes down, durably, which files they
// are: by identity (device, inode, size and time of the last write), which
// a rename keeps. A save that
// ends before it is done, a crash included, is then undone by removing
// whatever in the folder has one of those identities.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// The journal's name inside a save's staging folder.
inline constexpr std::string_view journalName = "journal";

// Writes and flushes to the disk the journal at path for files.
outcome<> writeJournal(const std::string& path, const std::vector<std::string>& files);

// Removes every entry of folder that the journal at path names; a missing
// or unreadable journal removes nothing.
void undoJournal(const std::string& path, const std::string& folder);

} // namespace tarvelo
