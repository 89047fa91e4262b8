/*
 * Drives a play from the signed-in session to a started game, and answers the two state queries.
 * play_pipeline copies the session, loads the settings once, and then calls prepare_game_folder
 * under the state's game_preparation mutex. That runs servers.dat, installation, mod sync and Java
 * in a fixed order, forwarding each step's progress to the shell, before launch_game starts the
 * game. check_updates and game_state each fetch the pack manifest and compare its version with the
 * installed one.
 */
#include "launch/pipeline.hpp"

#include <mutex>

#include "core/config.hpp"
#include "core/data_dir.hpp"
#include "core/progress.hpp"
#include "launch/launch.hpp"
#include "provision/install.hpp"
#include "provision/java.hpp"
#include "provision/modsync.hpp"
#include "provision/pack.hpp"
#include "provision/servers.hpp"
#include "provision/servers_dat.hpp"

namespace vantora {

namespace {

// The page shows one message per failure: the failed step's own, without its causes.
std::unexpected<Error> outermost_only(const Error& error) {
    // Only the outermost message survives: the causes in the error chain are dropped here.
    return std::unexpected(Error(error.outermost()));
}

// Rewrites the game's server list from the network's; failures leave the play going.
void refresh_servers_dat(const AppState& state) {
    const auto entries = servers_dat_entries(fetch_servers(state.http_client, state.endpoints));
    // When the fetch yields no entries, the existing servers.dat is left as it is rather than
    // emptied.
    if (entries.empty()) return;
    if (!ensure_data_dirs()) return;
    (void)write_servers_dat(game_dir(), entries);
}

// What the preparation hands to the launch: the install's class path and arguments, and the Java
// program to run.
struct Prepared {
    InstallResult install;
    std::string java;
};

// servers.dat, installation, mods and Java: the steps that write into the shared game folder.
Result<Prepared> prepare_game_folder(AppContext& context, const Config& config) {
    AppState& state = context.state;
    Shell& shell = context.shell;
    // This step runs first and cannot fail the play; each later step stops the preparation at its
    // first error.
    refresh_servers_dat(state);

    auto install =
        install_game(state.http_client, state.endpoints,
                     [&](std::uint64_t done, std::uint64_t total, const std::string& label) {
                         emit_install_progress(shell, done, total, label);
                     });
    if (!install) return outermost_only(install.error());

    auto mods = sync_mods(state.http_client, PACK_URL(state.endpoints),
                          [&](std::uint64_t done, std::uint64_t total, const std::string& label) {
                              emit_mods_progress(shell, done, total, label);
                          });
    if (!mods) return outermost_only(mods.error());

    // Java comes after the mods and takes the settings loaded by play_pipeline, so it works from
    // the same config as the launch.
    auto java = ensure_java(state.http_client, state.endpoints, config,
                            [&](std::uint64_t done, std::uint64_t total, const std::string& label) {
                                emit_java_progress(shell, done, total, label);
                            });
    if (!java) return outermost_only(java.error());
    return Prepared{std::move(*install), std::move(*java)};
}

}  // namespace

Result<process::Child> play_pipeline(AppContext& context, const std::string& address,
                                     std::uint16_t port) {
    const auto session = context.state.session.copy();
    // Without a signed-in session nothing is written and no lock is taken.
    if (!session) return fail("Connecte-toi d'abord.");
    const Config config = load_config();

    // The lambda is invoked at once so the lock guard ends with it: only the folder preparation is
    // serialised, and the launch itself runs unlocked.
    auto prepared = [&] {
        // Two plays of different entries share one game folder: the second waits here.
        std::lock_guard preparing(context.state.game_preparation);
        return prepare_game_folder(context, config);
    }();
    if (!prepared) return std::unexpected(std::move(prepared.error()));

    // A single launch step, reported as 1 of 1 under phase "launch".
    emit_progress_event(context.shell,
                        {.done = 1, .label = "Lancement du jeu…", .phase = "launch", .total = 1});
    auto child = launch_game(prepared->install, *session, config, prepared->java, address, port);
    if (!child) return outermost_only(child.error());
    return child;
}

Result<UpdateCheck> check_updates(const AppState& state) {
    auto pack = fetch_pack(state.http_client, PACK_URL(state.endpoints));
    if (!pack) return outermost_only(pack.error());
    UpdateCheck check{
        .installed = installed_pack_version(), .latest = pack->version, .name = pack->name};
    // With nothing installed, installed is empty and so differs from any published version, which
    // makes needs_update true.
    check.needs_update = check.installed != check.latest;
    return check;
}

// Never fails: when the manifest cannot be fetched, latest and name stay null and needs_update
// stays false.
GameState game_state(const AppState& state, const std::string& id) {
    GameState answer;
    answer.running = state.running_ids->contains(id);
    answer.installed_version = installed_pack_version();
    // Installed requires both the game files and a recorded pack version.
    answer.installed = is_game_installed() && answer.installed_version.has_value();
    if (auto pack = fetch_pack(state.http_client, PACK_URL(state.endpoints))) {
        answer.latest = pack->version;
        answer.name = pack->name;
        // An entry that is not installed never needs an update; otherwise, for example, installed
        // "1.2" against published "1.3" gives true.
        answer.needs_update = answer.installed && answer.installed_version != pack->version;
    }
    return answer;
}

Answer check_updates_command(AppContext& context) {
    auto check = check_updates(context.state);
    if (!check) return std::unexpected(std::move(check.error()));
    return json::write_sorted(json::to_node(*check));
}

Answer game_state_command(AppContext& context, std::string id) {
    return game_state_to_json(game_state(context.state, id));
}

}  // namespace vantora
