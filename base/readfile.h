// Reading whole files.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tarvelo {

// The whole content of a file.
outcome<std::string> readFile(const std::string& path);

// The file's size in bytes, 0 when it can't be examined.
int64_t fileSize(const std::string& path);

} // namespace tarvelo
