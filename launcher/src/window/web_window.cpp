/*
 * Creates and wires the toplevel window for one web view, in two kinds. Page windows are bridged
 * to the program through an injected script and a message channel, and their navigation is
 * confined to page_origin. External windows send every load through a navigation hook. Both kinds
 * get their view from new_view and their GTK window from wrap, which puts the view under the
 * resize band and connects the input and state handlers. Those handlers keep the WebWindow current
 * and receive its raw pointer, so the object must stay at its address while its widgets exist.
 */
#include "window/web_window.hpp"

#include "window/automation.hpp"
#include "window/bridge_script.hpp"
#include "window/resize_band.hpp"

namespace vitrail {

namespace {

// A prefix test: any URI that begins with page_origin's text counts as the program's own.
bool is_own_page(std::string_view uri) { return uri.starts_with(page_origin); }

const char* request_uri(WebKitPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// The program's pages may load nothing but the program's own origin, in any frame, and open no
// other window.
gboolean on_page_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (is_own_page(request_uri(decision))) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // Other decision types, such as responses, get WebKit's default handling.
        default:
            return FALSE;
    }
}

// Outside pages: the hook decides every load; a page's request for a new window is loaded in the
// same view when the hook lets it through.
gboolean on_external_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    auto& window = *static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const std::string uri = request_uri(decision);
    // With no hook, every load is allowed.
    const bool allowed = !window.hook || window.hook(uri);
    if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A new-window request is always ignored here. When it is allowed, its URI is loaded in this
    // view instead, so a link with target _blank opens in place.
    webkit_policy_decision_ignore(decision);
    if (allowed) webkit_web_view_load_uri(view, uri.c_str());
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& window = *static_cast<WebWindow*>(data);
    // Only single presses of the primary button are kept, with the root coordinates and timestamp
    // that a window-manager drag takes.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        window.last_press = Press{event->button, static_cast<gint>(event->x_root),
                                  static_cast<gint>(event->y_root), event->time};
    return FALSE;  // the page still gets the press
}

// A drag starts only from a press still held: after the release the window manager would take
// the pointer with no button down and keep it, eating the next click (a double click's second).
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& window = *static_cast<WebWindow*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) window.last_press.reset();
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Keeps the last state GDK reported, replacing it whole each time.
    static_cast<WebWindow*>(data)->state = event->new_window_state;
    return FALSE;
}

// A new document has no listeners yet.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // At commit the old document is gone, so its listener ids are dropped.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->listeners.clear();
}

WebKitWebView* new_view(WebKitWebContext* context, WebKitUserContentManager* content,
                        bool javascript, bool automated) {
    WebKitSettings* settings = webkit_settings_new();
    // Page windows pass their configured setting, while external windows always run JavaScript.
    webkit_settings_set_enable_javascript(settings, javascript);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Without compositing: destroying a minimised view that composited blocked the UI thread.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings",
                                              settings, "is-controlled-by-automation",
                                              automated, nullptr));
    // Both the settings and the caller's content manager reference are released here, so new_view
    // takes over the content reference it is given.
    g_object_unref(settings);
    g_object_unref(content);
    return view;
}

std::unique_ptr<WebWindow> wrap(std::string label, WebKitWebView* view, std::string_view title,
                                Size inner, bool centered, bool decorations) {
    auto window = std::make_unique<WebWindow>();
    window->label = std::move(label);
    window->view = view;
    window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window->window, std::string(title).c_str());
    gtk_window_set_default_size(window->window, inner.width, inner.height);
    gtk_window_set_decorated(window->window, decorations);
    if (centered) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
    // The resize band's overlay becomes the window's child, with the view inside it.
    add_under_resize_band(window->window, GTK_WIDGET(view));
    // The view must select press and release events for the drag-tracking handlers to receive
    // them.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), window.get());
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), window.get());
    g_signal_connect(window->window, "window-state-event", G_CALLBACK(on_window_state),
                     window.get());
    return window;
}

void apply_settings(WebWindow& window, const WindowConfig& config) {
    GtkWindow* gtk = window.window;
    // The minimum goes on the view, so it bounds the content area. The maximum goes on the window
    // as a geometry hint.
    if (config.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(window.view), config.min_inner_size->width,
                                    config.min_inner_size->height);
    if (config.max_inner_size) {
        GdkGeometry geometry{};
        geometry.max_width = config.max_inner_size->width;
        geometry.max_height = config.max_inner_size->height;
        gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    }
    gtk_window_set_resizable(gtk, config.resizable);
    gtk_window_set_deletable(gtk, config.closable);
    gtk_window_set_accept_focus(gtk, config.focusable);
    // A window that cannot take focus does not take it on map either.
    gtk_window_set_focus_on_map(gtk, config.focus && config.focusable);
    gtk_window_set_keep_above(gtk, config.always_on_top);
    gtk_window_set_keep_below(gtk, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk, config.skip_taskbar);
    if (config.all_workspaces) gtk_window_stick(gtk);
    if (config.fullscreen) gtk_window_fullscreen(gtk);
    if (config.maximized) gtk_window_maximize(gtk);
    // A window that cannot be resized is never recorded as maximizable.
    window.maximizable = config.maximizable && config.resizable;
    window.minimizable = config.minimizable;
}

}  // namespace

void close_soon(WebWindow& window) {
    // Once the window is destroyed its GtkWindow is gone, so no idle destroy is queued.
    if (window.closed) return;
    // The extra reference keeps the GtkWindow object alive until the idle callback runs, even if
    // the window is destroyed first.
    g_idle_add(
        [](gpointer data) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(data));  // a no-op when it is already destroyed
            g_object_unref(data);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(window.window));
}

std::unique_ptr<WebWindow> create_page_window(WebKitWebContext* context, const WindowConfig& config,
                                              const std::string& page_uri,
                                              const std::string& bridge) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected into the top frame only, at document start, so the bridge is in place before any
    // page script runs.
    WebKitUserScript* script = webkit_user_script_new(
        bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Registered with reply support, so page messages on message_channel can be answered.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(message_channel).c_str(), nullptr);

    WebKitWebView* view =
        new_view(context, content, config.javascript, automation::requested());
    auto window = wrap(config.label, view, config.title, config.inner_size, config.centered,
                       config.decorations);
    window->bridged = true;
    apply_settings(*window, config);
    // The policy handler is connected before the first load, so that load is checked too.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_page_policy), window.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    webkit_web_view_load_uri(view, page_uri.c_str());
    return window;
}

std::unique_ptr<WebWindow> create_external_window(WebKitWebContext* context,
                                                  const ExternalWindowSpec& spec,
                                                  NavigationHook hook) {
    // A fresh content manager with nothing injected; new_view takes over its reference.
    WebKitWebView* view = new_view(context, webkit_user_content_manager_new(), true, false);
    auto window = wrap(spec.label, view, spec.title, spec.inner_size, spec.centered,
                       spec.decorations);
    // The hook is stored before the policy handler is connected, because that handler reads it on
    // every decision.
    window->hook = std::move(hook);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_external_policy), window.get());
    webkit_web_view_load_uri(view, spec.url.c_str());
    return window;
}

}  // namespace vitrail
