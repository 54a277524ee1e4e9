#include "app/window.h"

#include <algorithm>
#include <filesystem>

#include "app/webviewlib.h"
#include "base/embedded.h"
#include "base/platform.h"

namespace tarvelo {

namespace {

constexpr int width = 1180, height = 780;
constexpr int minWidth = 940, minHeight = 640;

struct ui {
    const webviewLib* lib = nullptr;
    std::string address;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    bool shown = false;  // the page has loaded at least once
};

// Storage and cache of the web view in one folder of ours.
WebKitWebContext* newContext(const webviewLib& lib) {
    std::string dir = joinPath(dataHome(), "Tarvelo/webview");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // the web view copes if this failed
    std::string cache = joinPath(dir, "cache");
    WebKitWebsiteDataManager* data = lib.webkit_website_data_manager_new(
        "base-data-directory", dir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = lib.webkit_web_context_new_with_website_data_manager(data);
    lib.g_object_unref(data);
    return ctx;
}

// The logo embedded with the page, so the window has its icon even when the
// program runs uninstalled.
void setIcon(const webviewLib& lib, GtkWindow* win) {
    lib.gtk_window_set_icon_name(win, "tarvelo");
    auto svg = embeddedFile("ui/logo.svg");
    if (!svg) return;
    GdkPixbufLoader* loader = lib.gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return;
    lib.gdk_pixbuf_loader_set_size(loader, 128, 128);
    if (lib.gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()), svg->size(), nullptr) &&
        lib.gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = lib.gdk_pixbuf_loader_get_pixbuf(loader)) lib.gtk_window_set_icon(win, icon);
    } else {
        lib.gdk_pixbuf_loader_close(loader, nullptr);
    }
    lib.g_object_unref(loader);
}

// Centred on the primary monitor, but never pushed off its top left corner
// on a screen smaller than the window.
void centre(const webviewLib& lib, GtkWindow* win) {
    GdkDisplay* display = lib.gdk_display_get_default();
    GdkMonitor* monitor = lib.gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = lib.gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    lib.gdk_monitor_get_geometry(monitor, &area);
    lib.gtk_window_move(win, area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
}

gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

gboolean focusView(GtkWidget*, GdkEvent*, gpointer data) {
    auto* u = static_cast<ui*>(data);
    u->lib->gtk_widget_grab_focus(u->view);
    return FALSE;
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<ui*>(data)->shown = true;
}

// A web process that dies before the page ever showed means this machine
// can't run the web view: the browser takes over. Later, the page is
// loaded again.
void processGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* u = static_cast<ui*>(data);
    if (u->shown) return u->lib->webkit_web_view_reload(view);
    u->lib->gtk_widget_hide(u->window);
    openInBrowser(u->address);
}

void connect(const webviewLib& lib, void* object, const char* signal, GCallback handler, void* data) {
    lib.g_signal_connect_data(object, signal, handler, data, nullptr, GConnectFlags{});
}

} // namespace

void runUI(const std::string& address) {
    const webviewLib* lib = loadWebview();
    if (!lib) openInBrowser(address);
    lib->g_set_prgname("tarvelo");
    if (!lib->gtk_init_check(nullptr, nullptr)) openInBrowser(address);

    static ui u;
    u.lib = lib;
    u.address = address;
    u.window = lib->gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* win = reinterpret_cast<GtkWindow*>(u.window);
    lib->gtk_window_set_title(win, "Tarvelo — PDF Converter");
    lib->gtk_window_set_default_size(win, width, height);
    GdkGeometry hints{};
    hints.min_width = minWidth;
    hints.min_height = minHeight;
    lib->gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    lib->gtk_window_set_resizable(win, TRUE);
    setIcon(*lib, win);
    centre(*lib, win);

    WebKitWebContext* ctx = newContext(*lib);
    u.view = lib->webkit_web_view_new_with_context(ctx);
    lib->g_object_unref(ctx);
    auto* view = reinterpret_cast<WebKitWebView*>(u.view);
    lib->webkit_settings_set_enable_developer_extras(lib->webkit_web_view_get_settings(view), FALSE);
    connect(*lib, u.view, "context-menu", G_CALLBACK(noContextMenu), nullptr);
    connect(*lib, u.view, "load-changed", G_CALLBACK(loadChanged), &u);
    connect(*lib, u.view, "web-process-terminated", G_CALLBACK(processGone), &u);
    connect(*lib, u.window, "focus-in-event", G_CALLBACK(focusView), &u);
    connect(*lib, u.window, "destroy", G_CALLBACK(lib->gtk_main_quit), nullptr);

    lib->gtk_container_add(reinterpret_cast<GtkContainer*>(u.window), u.view);
    lib->webkit_web_view_load_uri(view, address.c_str());
    lib->gtk_widget_show_all(u.window);
    lib->gtk_widget_grab_focus(u.view);
    lib->gtk_main();
}

} // namespace tarvelo
