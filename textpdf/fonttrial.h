// The writer trial of a font runs in a fresh process of this program: a
// font that crashes or hangs cairo or FreeType then only costs that
// process, and no lock of ours or of those libraries is carried over from
// the many-threaded server the way a fork would.
#pragma once

#include <chrono>
#include <string>

namespace tarvelo {

// The hidden argument that starts the program as a font trial: the font
// comes on standard input, and the exit status is 0 when the writer takes it.
inline constexpr const char* fontTrialArg = "--font-trial";

// The trial mode's body; its result is the process's exit status.
int runFontTrial();

// Runs program with fontTrialArg and the font on its standard input:
// whether it ended with status 0 within the limit.
bool trialAccepts(const std::string& program, const std::string& font,
                  std::chrono::seconds limit = std::chrono::seconds(30));

} // namespace tarvelo
