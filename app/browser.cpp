#include <unistd.h>

#include "app/window.h"
#include "base/process.h"

void openInBrowser(const std::string& address) {
    // Nothing to tell anyone when it fails: the server keeps running.
    (void)startDetached({"xdg-open", address});
    for (;;) pause();
}
