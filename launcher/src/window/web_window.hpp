// One toplevel GTK window holding one web view. Internal to the framework.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "window/app.hpp"

namespace vitrail {

// The main button press that a drag can start from.
struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};

struct WebWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool closed = false;   // destroyed; window and view are gone
    bool bridged = false;  // shows the program's own pages, with the bridge
    bool maximizable = true;
    bool minimizable = true;
    NavigationHook hook;                             // external windows only
    std::map<std::uint64_t, std::string> listeners;  // the page's listener ids -> event name
    std::optional<Press> last_press;                 // while the main button is held
    GdkWindowState state = GdkWindowState(0);
};

// A window showing `page_uri` on the program's scheme, with `bridge_script` injected at document
// start and the message channel registered on its own content manager. Loads outside the
// program's origin are refused. Not shown yet.
std::unique_ptr<WebWindow> create_page_window(WebKitWebContext* context, const WindowConfig& config,
                                              const std::string& page_uri,
                                              const std::string& bridge_script);

// A window on an outside address, with a content manager of its own and no bridge; `hook` sees
// every load. Not shown yet.
std::unique_ptr<WebWindow> create_external_window(WebKitWebContext* context,
                                                  const ExternalWindowSpec& spec,
                                                  NavigationHook hook);

// Destroys the window from an idle callback: never inside one of its own web view's signals.
void close_soon(WebWindow& window);

}  // namespace vitrail
