#include <unistd.h>

#include "app/platform.h"
#include "app/window.h"

void openInBrowser(const std::string& address) {
    // Nothing to tell anyone when it fails: the server keeps running.
    (void)startDetached({"xdg-open", address});
    for (;;) pause();
}
