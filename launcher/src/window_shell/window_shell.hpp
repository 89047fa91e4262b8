// The engine's Shell over the window framework.
#pragma once

#include <atomic>
#include <cstddef>

#include "core/shell.hpp"
#include "window/app.hpp"

namespace vantora {

class WindowShell final : public Shell {
public:
    // Starts a detached thread running the body; throws std::system_error when none can be
    // started, as std::thread does. Tests hand in one that fails.
    using ThreadStarter = void (*)(std::function<void()> body);
    static void start_detached_thread(std::function<void()> body);

    explicit WindowShell(vitrail::App& app, ThreadStarter start_thread = start_detached_thread)
        : app_(app), start_thread_(start_thread) {}

    void emit(std::string_view event, std::string payload_json) override;
    // One thread per task: tasks block on the network, and exit watchers on their process.
    [[nodiscard]] Result<void> spawn(std::function<void()> task) override;
    void run_on_ui(std::function<void()> closure) override;
    void open_external_window(const ExternalWindow& window, NavigationHook hook) override;
    void close_window(std::string_view label) override;

    // Tasks started and not yet ended, their captures destroyed.
    [[nodiscard]] std::size_t running_tasks() const { return running_tasks_.load(); }

private:
    vitrail::App& app_;
    ThreadStarter start_thread_;
    std::atomic<std::size_t> running_tasks_{0};
};

}  // namespace vantora
