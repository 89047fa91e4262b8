#include "window_shell/window_shell.hpp"

#include <thread>

namespace vantora {

void WindowShell::emit(std::string_view event, std::string payload_json) {
    (void)app_.emit(event, payload_json);  // a failed emit is ignored everywhere
}

void WindowShell::spawn(std::function<void()> task) {
    ++running_tasks_;
    std::thread([this, task = std::move(task)] {
        task();
        --running_tasks_;
    }).detach();
}

void WindowShell::run_on_ui(std::function<void()> closure) { app_.run_on_ui(std::move(closure)); }

void WindowShell::open_external_window(const ExternalWindow& window, NavigationHook hook) {
    vitrail::ExternalWindowSpec spec{window.label, window.title, window.url,
                                     {window.width, window.height}, window.centered,
                                     window.decorations};
    (void)app_.open_external_window(spec, std::move(hook));
}

void WindowShell::close_window(std::string_view label) { app_.close_window(label); }

}  // namespace vantora
