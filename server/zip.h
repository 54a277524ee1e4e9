// ZIP archives of a job's stored files, written in one streaming pass.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "server/jobfile.h"

struct archive;

namespace tarvelo {

// Writes the archive at path with one Deflate entry per file, in order,
// flushed to the disk. On failure nothing is left at path.
outcome<> buildZip(const std::string& path, const std::vector<jobFile>& files);

// Adds the stored file tmp as the entry name, dated now.
outcome<> addToZip(archive* a, const std::string& tmp, const std::string& name);

} // namespace tarvelo
