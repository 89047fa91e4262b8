/*
 * Implements the engine's Shell over the window framework app. Events, closures for the UI thread,
 * and window openings and closings go straight to the app. spawn runs each task on its own
 * detached thread and keeps a count of tasks under way, which window mode reads at exit.
 */
#include "window_shell/window_shell.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace vantora {

void WindowShell::emit(std::string_view event, std::string payload_json) {
    (void)app_.emit(event, payload_json);  // a failed emit is ignored everywhere
}

void WindowShell::start_detached_thread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

Result<void> WindowShell::spawn(std::function<void()> task) {
    // Counted before the thread exists, so a task that ends at once cannot decrement first and
    // wrap the unsigned count; the catch below takes it back when no thread starts.
    ++running_tasks_;
    try {
        start_thread_([this, task = std::move(task)]() mutable {
            task();
            task = nullptr;  // what it captured goes before the count lets the frame end
            --running_tasks_;
        });
    } catch (const std::system_error& error) {
        --running_tasks_;
        return fail("impossible de démarrer un fil d'exécution : {}", error.code().message());
    }
    return {};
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
