/*
 * Serialises a GameState as compact JSON through its Record field table.
 */
#include "core/game_state.hpp"

namespace vantora {

std::string game_state_to_json(const GameState& state) { return json::to_compact(state); }

}  // namespace vantora
