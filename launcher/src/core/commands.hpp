// The command surface: the eleven commands of the page, their argument decoding and answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/shell.hpp"
#include "platform/error.hpp"

namespace vantora {

// What a command body is handed: the shared state and the window framework.
struct AppContext {
    AppState& state;
    Shell& shell;
    // Work that a task body leaves for its own thread once its call has been answered; null
    // where nothing runs after the answer (see run_after_answer).
    std::vector<std::function<void()>>* after_answer = nullptr;
};

// A body gives the answer as compact JSON text, or an error whose outermost message the page
// receives. The bodies live in their own modules; the process entry hands them in here.
using Answer = Result<std::string>;

struct CommandBodies {
    std::function<Answer(AppContext&)> silent_login;
    std::function<Answer(AppContext&)> microsoft_login;
    std::function<Answer(AppContext&)> logout;
    std::function<Answer(AppContext&)> get_config;
    std::function<Answer(AppContext&, std::uint32_t ram_mb, std::string server,
                         std::optional<std::string> java_path)>
        set_config;
    std::function<Answer(AppContext&)> get_servers;
    std::function<Answer(AppContext&)> check_updates;
    std::function<Answer(AppContext&, std::string id)> game_state;
    std::function<Answer(AppContext&, std::string id, std::string address, std::uint16_t port)>
        play;
    std::function<Answer(AppContext&, std::string id, std::string manifest)> app_state;
    std::function<Answer(AppContext&, std::string id, std::string manifest)> app_play;
};

// Runs `work` on the calling task's thread once its call has been answered (a wait that could
// get no thread of its own); where nothing runs after the answer, at once.
void run_after_answer(AppContext& context, std::function<void()> work);

// Matches the call's name against the eleven commands; false when none matches (the framework
// then rejects it with command_not_found_message). logout, get_config and set_config decode,
// run and answer on the calling thread; the others do so in a task through context.shell, or
// are rejected with the shell's message when no task can start.
// The state, the shell and the bodies table must outlive every task started here.
bool command_handler(std::shared_ptr<CommandCall> call, AppContext& context,
                     const CommandBodies& bodies);

// The framework's rejection text for a name that matches no command: "Command {} not found".
[[nodiscard]] std::string command_not_found_message(std::string_view name);

}  // namespace vantora
