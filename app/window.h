// The program's window around the page, and the browser fallback.
#pragma once

#include <string>

namespace tarvelo {

// Shows the page at address in the program's window and returns when the
// window closes. Where no window can be had, falls back to openInBrowser.
void runUI(const std::string& address);

// Hands address to the desktop's default browser, detached, and keeps
// serving for ever.
[[noreturn]] void openInBrowser(const std::string& address);

} // namespace tarvelo
