// The answer of the state queries of game entries and companion applications.
#pragma once

#include <optional>
#include <string>

namespace vantora {

struct GameState {
    bool installed = false;
    bool needs_update = false;
    bool running = false;
    std::optional<std::string> installed_version;
    std::optional<std::string> latest;
    std::optional<std::string> name;
};

// Compact JSON, all six keys in declared order, absent texts as null.
[[nodiscard]] std::string game_state_to_json(const GameState& state);

}  // namespace vantora
