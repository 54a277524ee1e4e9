// Built when no web view library is available: the page always goes to the
// default browser.
#include "app/window.h"

namespace tarvelo {

void runUI(const std::string& address) { openInBrowser(address); }

} // namespace tarvelo
