// The application's insides, shared by the framework's own files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "window/app.hpp"
#include "window/outcome.hpp"
#include "window/web_window.hpp"

namespace vitrail {

struct App::Impl {
    const Context* context = nullptr;  // while running
    CommandHandler handler;
    std::string token;  // per launch; every page message must carry it
    WebKitWebContext* web_context = nullptr;
    GMainLoop* loop = nullptr;
    // Closed windows stay here, marked closed, until the loop ends, so that signal data that
    // points at them stays valid.
    std::vector<std::unique_ptr<WebWindow>> windows;

    [[nodiscard]] WebWindow* find(std::string_view label) const;
    [[nodiscard]] WebWindow* find(WebKitWebView* view) const;
    [[nodiscard]] std::vector<WebWindow*> open_windows() const;
    void add_window(std::unique_ptr<WebWindow> window, bool visible);
    // Sends an event to the listeners of every bridged window, or of the window with that label.
    void deliver(std::string_view event, const nlohmann::json& payload,
                 std::string_view only_label = {});
};

// A framework command key already checked against the grant table, called by `caller`.
[[nodiscard]] Outcome run_framework_command(App::Impl& app, WebWindow& caller,
                                            std::string_view key, const nlohmann::json& args);

}  // namespace vitrail
