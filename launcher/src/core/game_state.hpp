// The answer of the state queries of game entries and companion applications.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json_record.hpp"

namespace vantora {

struct GameState {
    bool installed = false;
    bool needs_update = false;
    bool running = false;
    std::optional<std::string> installed_version;
    std::optional<std::string> latest;
    std::optional<std::string> name;
};

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::GameState> {
    static constexpr std::string_view name = "GameState";
    static auto fields() {
        using vantora::GameState;
        return std::tuple{field("installed", &GameState::installed),
                          field("needs_update", &GameState::needs_update),
                          field("running", &GameState::running),
                          field("installed_version", &GameState::installed_version),
                          field("latest", &GameState::latest),
                          field("name", &GameState::name)};
    }
};

namespace vantora {

// Compact JSON, all six keys in declared order, absent texts as null.
[[nodiscard]] std::string game_state_to_json(const GameState& state);

}  // namespace vantora
