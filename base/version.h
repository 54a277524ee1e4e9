// The program's version as the build gives it, for the page and for the
// documents the program writes.
#pragma once

namespace tarvelo {

inline constexpr const char* programVersion = TARVELO_VERSION;

} // namespace tarvelo
