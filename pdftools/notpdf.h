// Telling a file that isn't a PDF at all from a damaged one, and saying
// what it looks like instead, so that the user learns they picked the
// wrong file rather than that a PDF is broken.
#pragma once

#include <optional>
#include <string>

namespace tarvelo {

// "%q isn't a PDF", with what the file looks like when that is easy to
// tell ("%q isn't a PDF (it looks like plain text)"), for a file with no
// "%PDF" in its first 1024 bytes; nullopt for one that has it, or that
// can't be read.
std::optional<std::string> notPDF(const std::string& path, const std::string& name);

} // namespace tarvelo
