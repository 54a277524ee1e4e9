#include "app/webviewlib.h"

#include <dlfcn.h>

namespace tarvelo {

namespace {

// The web view library of the 4.1 interface; GTK, GDK and GLib come with
// it as its own dependencies, so every function is found through it.
constexpr const char* webkitLibrary = "libwebkit2gtk-4.1.so.0";

const webviewLib* load() {
    // Global, so that the toolkit's own modules (input methods, image
    // loaders) find the symbols they expect.
    void* handle = dlopen(webkitLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) return nullptr;
    static webviewLib lib;
#define WEBVIEW_RESOLVE(f)                                                          \
    lib.f = reinterpret_cast<decltype(lib.f)>(dlsym(handle, #f));                   \
    if (!lib.f) return nullptr;
    WEBVIEW_FUNCTIONS(WEBVIEW_RESOLVE)
#undef WEBVIEW_RESOLVE
    return &lib;
}

} // namespace

const webviewLib* loadWebview() {
    static const webviewLib* lib = load();
    return lib;
}

} // namespace tarvelo
