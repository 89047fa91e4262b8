#include "window_shell/run_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/core.h>

#include "platform/process.hpp"
#include "window_shell/command_bridge.hpp"
#include "window_shell/embedded_page.hpp"
#include "window_shell/shell_config.hpp"
#include "window_shell/window_shell.hpp"

namespace vantora {

namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

void report(const std::string& line) { fmt::print(stderr, "{}\n", line); }

}  // namespace

int run_window_mode(AppState& state, const CommandBodies& bodies) {
    return run_window_mode(state, bodies, embedded_page_files());
}

int run_window_mode(AppState& state, const CommandBodies& bodies, vitrail::PageTable page_files) {
    vitrail::App app;
    app.manage(state);
    WindowShell shell(app);
    AppContext context{*app.state<AppState>(), shell};
    app.on_command(make_command_handler(context, bodies));

    std::optional<Result<ShellConfiguration>> built;
    auto thread = process::start_thread("creating the generated shell configuration",
                                        config_thread_stack,
                                        [&] {
                                            try {
                                                built.emplace(build_context(page_files));
                                            } catch (...) {
                                                built.reset();  // reported below
                                            }
                                        });
    if (!thread) {
        report(fmt::format("unable to create thread with 8MiB stack: {}", thread.error().chain_text()));
        return 101;
    }
    thread->join();
    if (!built || !*built) {
        report(fmt::format("the generated shell configuration failed during its creation{}",
                           built ? ": " + built->error().chain_text() : std::string()));
        return 101;
    }

    if (auto ran = app.run((*built)->context); !ran) {
        report(fmt::format("erreur au lancement du launcher: {}", ran.error()));
        return 101;
    }
    // Tasks still under way, exit watchers of running games and applications among them, hold
    // references to the caller's state and to this frame; end the process here rather than let
    // them outlive both. No task starts any more: only the loop and running tasks start them.
    if (shell.running_tasks() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace vantora
