// GTK and WebKitGTK, loaded when the window is about to be shown rather
// than when the program starts: the server answers before the toolkit's
// libraries are even read, and a machine without them still gets the page
// in its browser.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarvelo {

// The one list of toolkit functions, expanded twice: in webviewLib to declare a pointer for each,
// and in load() to look each up with dlsym under the same spelling. A function the window newly
// calls through lib has to be added here, by its exported name and not by a macro's:
// g_signal_connect is a macro over g_signal_connect_data, so the latter is listed. A single name
// the libraries lack makes load() return null, and the page then goes to the browser, so each
// entry narrows the machines that get a window.
#define WEBVIEW_FUNCTIONS(X)                                                                      \
    X(g_set_prgname)                                                                              \
    X(g_object_unref)                                                                             \
    X(g_signal_connect_data)                                                                      \
    X(gdk_display_get_default)                                                                    \
    X(gdk_display_get_primary_monitor)                                                            \
    X(gdk_display_get_monitor)                                                                    \
    X(gdk_monitor_get_geometry)                                                                   \
    X(gdk_pixbuf_loader_new_with_type)                                                            \
    X(gdk_pixbuf_loader_set_size)                                                                 \
    X(gdk_pixbuf_loader_write)                                                                    \
    X(gdk_pixbuf_loader_close)                                                                    \
    X(gdk_pixbuf_loader_get_pixbuf)                                                               \
    X(gtk_init_check)                                                                             \
    X(gtk_main)                                                                                   \
    X(gtk_main_quit)                                                                              \
    X(gtk_container_add)                                                                          \
    X(gtk_widget_show_all)                                                                        \
    X(gtk_widget_hide)                                                                            \
    X(gtk_widget_grab_focus)                                                                      \
    X(gtk_window_new)                                                                             \
    X(gtk_window_set_title)                                                                       \
    X(gtk_window_set_default_size)                                                                \
    X(gtk_window_set_geometry_hints)                                                              \
    X(gtk_window_set_resizable)                                                                   \
    X(gtk_window_set_icon_name)                                                                   \
    X(gtk_window_set_icon)                                                                        \
    X(gtk_window_move)                                                                            \
    X(webkit_website_data_manager_new)                                                            \
    X(webkit_web_context_new_with_website_data_manager)                                           \
    X(webkit_web_view_new_with_context)                                                           \
    X(webkit_web_view_get_settings)                                                               \
    X(webkit_settings_set_enable_developer_extras)                                                \
    X(webkit_web_view_load_uri)                                                                   \
    X(webkit_web_view_reload)

// The toolkit functions the window uses, under their own names.
struct webviewLib {
// Becomes, for gtk_main, "decltype(&::gtk_main) gtk_main = nullptr;". The type comes from the
// toolkit's own header, so calls through the pointer are checked like direct ones, and variadic
// functions stay variadic. decltype doesn't evaluate its operand, so naming the function here
// creates no link-time need for the library. The "::" picks the global function rather than the
// member of the same name.
#define WEBVIEW_MEMBER(f) decltype(&::f) f = nullptr;
    // The pointers start null and load() fills them in list order, handing out the struct's
    // address only after the last one is found. Code that gets a non-null webviewLib from
    // loadWebview can therefore call its members without testing each.
    WEBVIEW_FUNCTIONS(WEBVIEW_MEMBER)
#undef WEBVIEW_MEMBER
};

// Loads the libraries once; null when they, or any function the window
// needs, can't be had.
const webviewLib* loadWebview();

} // namespace tarvelo
