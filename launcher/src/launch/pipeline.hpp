// The play pipeline (everything between reserving an entry and starting its exit watcher) and
// the two state queries of the game entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/game_state.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"
#include "platform/process.hpp"

namespace vantora {

// Takes the signed-in player's Session, reads the settings, rewrites servers.dat, installs the
// game, synchronises the mods, provides Java and starts the game on address:port. Every
// "progress" event goes to the shell. An error carries one message: the failed step's outermost.
// The preparation of the game folder (servers.dat to Java) waits for any other play's.
[[nodiscard]] Result<process::Child> play_pipeline(AppContext& context, const std::string& address,
                                                   std::uint16_t port);

// The answer of `check_updates`.
struct UpdateCheck {
    std::optional<std::string> installed;
    std::string latest;
    std::string name;
    bool needs_update = true;
};

// The installed and the published pack version; fails when the manifest cannot be fetched.
[[nodiscard]] Result<UpdateCheck> check_updates(const AppState& state);
// What the play button of entry `id` shows; never fails.
[[nodiscard]] GameState game_state(const AppState& state, const std::string& id);

// Command bodies: compact JSON (check_updates with its keys sorted).
[[nodiscard]] Answer check_updates_command(AppContext& context);
[[nodiscard]] Answer game_state_command(AppContext& context, std::string id);

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::UpdateCheck> {
    static constexpr std::string_view name = "UpdateCheck";
    static auto fields() {
        using vantora::UpdateCheck;
        return std::tuple{field("installed", &UpdateCheck::installed),
                          field("latest", &UpdateCheck::latest), field("name", &UpdateCheck::name),
                          field("needs_update", &UpdateCheck::needs_update)};
    }
};
