// Naming helpers. Names from the page may be Windows paths, and output
// names must stay valid on FAT and NTFS drives.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// A safe base name for output files: last path element by Windows rules,
// extension cut, forbidden characters replaced, never empty.
std::string baseName(std::string_view name);

// name cut short, at a character boundary and keeping its extension, so
// that it fits a file system's name length with a " (n)" number added.
std::string fitName(std::string_view name);

// name with the characters Windows forbids in file names (control
// characters included) and the bidirectional controls replaced by "_", and
// bytes that are not UTF-8 by U+FFFD.
std::string safeChars(std::string_view name);

// The last path element by Windows rules, as the form parser reduces
// upload names: "." for "", "\" when only separators are left.
std::string lastElement(std::string_view name);

// From the last "." to the end when no "/" or "\" follows it, else "".
std::string extOf(std::string_view name);

} // namespace tarvelo
