/*
 * Serves the two application commands from the manifest fetched at the page's address. app_state
 * gathers whether the id is running, the installed version and, when the manifest can be had, the
 * latest version and name. app_play holds a RunningReservation on the id for its whole course, so
 * every early return frees the id. The build is installed only when the installed version differs
 * from the manifest's.
 */
#include "apps/appsync.hpp"

#include "apps/app_install.hpp"
#include "apps/app_launch.hpp"
#include "core/progress.hpp"
#include "launch/exit_watcher.hpp"
#include "launch/running_reservation.hpp"

namespace vantora {

Result<AppManifest> fetch_app_manifest(const http::Client& client, const std::string& url) {
    if (!http::is_https_url(url))
        return fail("adresse de manifeste refusée (https absolu requis) : \"{}\"", url);
    auto response = http::error_for_status(client.send(http::Request::get(url)));
    if (!response) return std::unexpected(std::move(response.error()));
    auto manifest = app_manifest_from_json(response->body);
    // The page hears only that the body did not decode; the reader's detail stays in the chain.
    if (!manifest)
        return std::unexpected(
            std::move(manifest.error())
                .context(fmt::format("error decoding response body from url ({})", response->url)));
    return manifest;
}

GameState app_state(AppState& state, const std::string& id, const std::string& manifest_url) {
    GameState answer;
    answer.running = state.running_ids->contains(id);
    answer.installed_version = read_installed_app(id);
    answer.installed = answer.installed_version.has_value();
    if (auto manifest = fetch_app_manifest(state.http_client, manifest_url)) {
        // Set only when the manifest arrived; nothing installed gives false, and installed 1.0
        // against manifest 1.1 gives true.
        answer.needs_update = answer.installed && *answer.installed_version != manifest->version;
        answer.latest = std::move(manifest->version);
        answer.name = std::move(manifest->name);
    }
    return answer;
}

Result<void> app_play(AppContext& context, const std::string& id, const std::string& manifest_url) {
    auto reservation = RunningReservation::take(context.state.running_ids, id);
    if (!reservation) return fail("Cette application est déjà ouverte.");

    auto manifest = fetch_app_manifest(context.state.http_client, manifest_url);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    // Equal versions mean nothing to download, even when no build suits this platform any more.
    if (read_installed_app(id) != manifest->version) {
        if (auto synced = sync_app(context.shell, context.state.http_client, id, *manifest);
            !synced)
            return synced;
    }
    emit_progress_event(context.shell,
                        ProgressEvent{.done = 1,
                                      .label = fmt::format("Lancement de {}…", manifest->name),
                                      .phase = "launch",
                                      .total = 1});
    auto child = launch_installed_app(id);
    if (!child) return std::unexpected(std::move(child.error()));

    // Read before the child goes to the exit watcher, so that the started event can carry it.
    const std::uint32_t pid = child->pid();
    start_exit_watcher(context, *child, id, "app-exited");
    // Handed over only once the watcher is started, so the id stays reserved while the application
    // runs.
    reservation->hand_over();
    context.shell.emit("app-started", started_payload(id, pid));
    return {};
}

Answer app_state_command(AppContext& context, std::string id, std::string manifest) {
    return game_state_to_json(app_state(context.state, id, manifest));
}

Answer app_play_command(AppContext& context, std::string id, std::string manifest) {
    if (auto played = app_play(context, id, manifest); !played)
        return std::unexpected(std::move(played.error()));
    return "null";
}

}  // namespace vantora
