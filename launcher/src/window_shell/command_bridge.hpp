// Hands the page's calls of the program's own commands to the engine's command handler.
#pragma once

#include "core/commands.hpp"
#include "window/app.hpp"

namespace vantora {

// The framework's handler for `context.state` and the bodies; both must outlive the app.
[[nodiscard]] vitrail::CommandHandler make_command_handler(AppContext& context,
                                                           const CommandBodies& bodies);

}  // namespace vantora
