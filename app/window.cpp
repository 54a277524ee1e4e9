#include "app/window.h"

#include <unistd.h>

#include "app/platform.h"

void runUI(const std::string& address) {
    (void)startDetached({"xdg-open", address});
    for (;;) pause();
}
