#include "app/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>

#include "app/platform.h"
#include "server/embedded.h"

namespace {

constexpr int width = 1180, height = 780;
constexpr int minWidth = 940, minHeight = 640;

struct ui {
    std::string address;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    bool shown = false;  // the page has loaded at least once
};

// Storage and cache of the web view in one folder of ours.
WebKitWebContext* newContext() {
    std::string dir = joinPath(dataHome(), "Tarvelo/webview");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // the web view copes if this failed
    std::string cache = joinPath(dir, "cache");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return ctx;
}

// The logo embedded with the page, so the window has its icon even when the
// program runs uninstalled.
void setIcon(GtkWindow* win) {
    gtk_window_set_icon_name(win, "tarvelo");
    auto svg = embeddedFile("ui/logo.svg");
    if (!svg) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return;
    gdk_pixbuf_loader_set_size(loader, 128, 128);
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()), svg->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(win, icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// Centred on the primary monitor, but never pushed off its top left corner
// on a screen smaller than the window.
void centre(GtkWindow* win) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(win, area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
}

gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

gboolean focusView(GtkWidget*, GdkEvent*, gpointer data) {
    gtk_widget_grab_focus(static_cast<ui*>(data)->view);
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
    if (u->shown) return webkit_web_view_reload(view);
    gtk_widget_hide(u->window);
    openInBrowser(u->address);
}

} // namespace

void runUI(const std::string& address) {
    g_set_prgname("tarvelo");
    if (!gtk_init_check(nullptr, nullptr)) openInBrowser(address);

    static ui u;
    u.address = address;
    u.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(u.window);
    gtk_window_set_title(win, "Tarvelo — PDF Converter");
    gtk_window_set_default_size(win, width, height);
    GdkGeometry hints{};
    hints.min_width = minWidth;
    hints.min_height = minHeight;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(win, TRUE);
    setIcon(win);
    centre(win);

    WebKitWebContext* ctx = newContext();
    u.view = webkit_web_view_new_with_context(ctx);
    g_object_unref(ctx);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(u.view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(u.view, "context-menu", G_CALLBACK(noContextMenu), nullptr);
    g_signal_connect(u.view, "load-changed", G_CALLBACK(loadChanged), &u);
    g_signal_connect(u.view, "web-process-terminated", G_CALLBACK(processGone), &u);
    g_signal_connect(u.window, "focus-in-event", G_CALLBACK(focusView), &u);
    g_signal_connect(u.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_container_add(GTK_CONTAINER(u.window), u.view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(u.view), address.c_str());
    gtk_widget_show_all(u.window);
    gtk_widget_grab_focus(u.view);
    gtk_main();
}
