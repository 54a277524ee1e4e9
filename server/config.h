// The values fixed once at start and read by every request afterwards.
#pragma once

#include <string>

#include "base/error.h"

namespace tarvelo {

// Written once by main before serving starts, read-only from then on.
extern std::string accessToken;
extern std::string defaultDir;

// 32 lowercase hex digits from 16 random bytes.
outcome<std::string> newToken();

// TARVELO_OUT_DIR unchanged when set, else the documents folder (or
// ~/Documents) joined with "Tarvelo".
std::string defaultOutDir();

} // namespace tarvelo
