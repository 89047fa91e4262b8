/*
 * Turns on WebKit automation for the end-to-end tests and hands each automation session the
 * program's main view. requested() reads the environment once per process, and allow() keeps the
 * view source alive on the context's signal connection.
 */
#include "window/automation.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace vitrail::automation {

namespace {

// Asks the stored view source at the moment the session wants a view, so a view created after
// allow() is still found; it may give null.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return (*static_cast<MainView*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool requested() {
    static const bool on = [] {
        const char* value = std::getenv(std::string(variable).c_str());
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

void allow(WebKitWebContext* context, MainView main_view) {
    if (!requested()) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the context, which answers the sessions.
    auto* view_source = new MainView(std::move(main_view));
    // The destroy notify frees the copied view source when the connection goes away with the
    // context.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), view_source,
        [](gpointer data, GClosure*) { delete static_cast<MainView*>(data); }, GConnectFlags(0));
}

}  // namespace vitrail::automation
