// The engine's Shell over the window framework.
#pragma once

#include <atomic>
#include <cstddef>

#include "shell.hpp"
#include "window/app.hpp"

namespace vantora {

class WindowShell final : public Shell {
public:
    explicit WindowShell(vitrail::App& app) : app_(app) {}

    void emit(std::string_view event, std::string payload_json) override;
    // One thread per task: tasks block on the network and may wait minutes.
    void spawn(std::function<void()> task) override;
    void run_on_ui(std::function<void()> closure) override;
    void open_external_window(const ExternalWindow& window, NavigationHook hook) override;
    void close_window(std::string_view label) override;

    // Tasks started and not yet ended.
    [[nodiscard]] std::size_t running_tasks() const { return running_tasks_.load(); }

private:
    vitrail::App& app_;
    std::atomic<std::size_t> running_tasks_{0};
};

}  // namespace vantora
