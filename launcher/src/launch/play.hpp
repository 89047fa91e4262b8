// The `play` command: one preparation or game per entry id, the play pipeline, then the game's
// exit watcher and the "game-started" event.
#pragma once

#include <cstdint>
#include <string>

#include "core/commands.hpp"

namespace vantora {

// Answers null once the game has started; "Ce serveur est déjà lancé." when the id is already
// being prepared or run; otherwise the pipeline's message, with the id out of the running set.
[[nodiscard]] Answer play_command(AppContext& context, std::string id, std::string address,
                                  std::uint16_t port);

}  // namespace vantora
