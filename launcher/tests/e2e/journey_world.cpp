/*
 * Builds the outside world of one player journey on a TestServer: it publishes the network's
 * server list, mod pack, Java download and application, serves the game mirror, and answers the
 * sign-in authorize page in one of three ways. Each publish_* or *_sign_in call registers routes
 * on the shared server, and a later call on the same path replaces what that path answers. Gate
 * parks the handler thread of one path on a condition variable until the test opens it, so a
 * step's page can be read mid-flight. The *_path helpers turn absolute URLs from the mirrored
 * records back into server paths, so tests can gate or fail those downloads.
 */
#include "e2e/journey_world.hpp"

#include <nlohmann/json.hpp>

#include "apps/packing.hpp"
#include "launch/archive_builder.hpp"
#include "launch/java_download.hpp"
#include "launch/java_stand_in.hpp"
#include "platform/platform.hpp"
#include "provision/java.hpp"

namespace vantora::testing::e2e {

using nlohmann::json;

namespace {

// Long enough for any step of the journey; a gate never left open cannot hang the server.
constexpr auto gate_budget = std::chrono::seconds(90);

// A few objects keep the asset phase short; the libraries stay as the real record has them.
constexpr std::size_t asset_count = 12;

// Wraps a 200 reply with an HTML content type, used for the authorize pages.
Reply html(std::string body) { return reply(200, std::move(body), "text/html; charset=utf-8"); }

// Precondition: url begins with the server's base URL; the rest, from its leading slash, is the
// route path, e.g. base + "/x.jar" gives "/x.jar".
std::string path_of(const TestServer& server, const std::string& url) {
    return url.substr(server.base_url().size());
}

}  // namespace

void Gate::hold(TestServer& server, const std::string& path, Reply reply) {
    // The lambda copies the shared State pointer, so a request still parked here keeps the State
    // alive after the Gate is gone.
    server.route(path, [state = state_, reply = std::move(reply)](const Received&) {
        std::unique_lock lock(state->mutex);
        state->requested = true;
        state->changed.notify_all();
        // Marks the arrival before waiting, so wait_requested can see it. The reply is sent once
        // the gate opens, or after gate_budget even if it never does.
        state->changed.wait_for(lock, gate_budget, [&] { return state->open; });
        return reply;
    });
}

void Gate::open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
}

// Returns true at once if a request came earlier, since the predicate is checked before waiting;
// false if none arrives within budget.
bool Gate::wait_requested(std::chrono::milliseconds budget) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, budget, [this] { return state_->requested; });
}

JourneyWorld::JourneyWorld(const Sandbox& sandbox)
    : game_record_(sandbox.root() / "game-launch"),
      app_ran_log_(sandbox.root() / "app-ran.log"),
      app_gate_(sandbox.root() / "app-may-end") {
    // Assets are generated before serve() so the served records already list the asset_count
    // objects.
    game.generate_assets(asset_count);
    game.serve();
}

void JourneyWorld::publish_servers() {
    json servers = json::array();
    // The list order is Kelvar, then Torvane, then the application entry, whose manifest field
    // points at publish_app's route.
    for (const GameEntry* entry : {&kelvar, &torvane})
        servers.push_back({{"id", entry->id}, {"name", entry->name}, {"sub", "Serveur " + entry->name},
                           {"kind", "minecraft"}, {"address", entry->address}, {"port", entry->port},
                           {"emoji", "🎮"}});
    servers.push_back({{"id", app_id}, {"name", app_name}, {"sub", "Application"}, {"kind", "app"},
                       {"emoji", "🪐"}, {"manifest", server.url(app_manifest_path())}});
    server.route("/mods/vantora-servers.json",
                 provision::reply(200, json{{"servers", servers}}.dump()));
}

void JourneyWorld::publish_pack(const std::vector<provision::PackFile>& mods) {
    provision::serve_pack(server, "Vantora", "3.2.0", mods);
}

std::string JourneyWorld::java_path() const {
    return path_of(server, java_download_url(provision::server_endpoints(server), current_platform));
}

Reply JourneyWorld::java_archive() const {
    using launch::TarItem;
    // Folder items have a trailing slash and no content; bin/java gets 0755 so the unpacked file
    // can be executed, and its script writes the game's command line to game_record_.
    const std::string archive = launch::build_tar_gz({
        {"jdk-25.0.1+8-jre/", "", 0755, TarItem::Type::folder},
        {"jdk-25.0.1+8-jre/bin/", "", 0755, TarItem::Type::folder},
        {"jdk-25.0.1+8-jre/bin/java", launch::recording_java_script(game_record_), 0755},
    });
    return provision::reply(200, archive, "application/gzip");
}

void JourneyWorld::publish_java() { launch::serve_java_download(server, java_archive()); }

std::string JourneyWorld::client_jar_path() {
    return path_of(server, game.version_record()["downloads"]["client"]["url"].get<std::string>());
}

std::string JourneyWorld::library_path(std::size_t position) {
    std::size_t seen = 0;
    // Counts only libraries with downloads and no rules, e.g. [A with rules, B, C]: position 0
    // gives B, 1 gives C, 2 finds nothing and returns an empty string.
    for (const auto& library : game.version_record()["libraries"]) {
        if (library.contains("rules") || !library.contains("downloads")) continue;
        if (seen++ == position) return path_of(server, library["downloads"]["artifact"]["url"].get<std::string>());
    }
    return {};
}

Reply JourneyWorld::app_build() const {
    return provision::reply(
        200, apps::pack_tar_gz({{"tivara.sh", apps::stand_in_app(app_ran_log_, app_gate_), 0755}}),
        "application/gzip");
}

// The manifest's bin map has one key, the current OS name, whose url points at the build route
// registered just above.
void JourneyWorld::publish_app() {
    server.route(app_build_path(), app_build());
    const json manifest = {
        {"name", app_name},
        {"version", app_version},
        {"bin",
         {{std::string(current_platform.os_name),
           {{"url", server.url(app_build_path())}, {"exec", "tivara.sh"}, {"archive", "tar.gz"}}}}}};
    server.route(app_manifest_path(), provision::reply(200, manifest.dump()));
}

// An authorize page that sends the browser on by script, to the redirect page with `query`
// (a script expression).
Reply JourneyWorld::page_redirecting_with(const std::string& query) const {
    return html(
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Microsoft</title></head>"
        "<body><script>location.replace('" +
        server.url(sign_in_paths::redirect) + "?' + " + query + ");</script></body></html>");
}

// The script copies state from the authorize URL's own query into the redirect, so the redirect
// carries whatever state the launcher sent.
void JourneyWorld::accept_sign_in() {
    // Microsoft's page sends the browser on once the player has agreed, with the state it got.
    server.route(sign_in_paths::authorize,
                 page_redirecting_with("'code=journey-code&lc=1036&state=' + "
                                       "new URLSearchParams(location.search).get('state')"));
}

void JourneyWorld::refuse_sign_in() {
    // Unlike the scripted pages, this answers with an HTTP 302 whose Location carries
    // Microsoft-style error fields and the state taken from this request's path.
    server.route(sign_in_paths::authorize, [this](const Received& request) {
        Reply refusal;
        refusal.status = 302;
        refusal.headers["Location"] =
            server.url(sign_in_paths::redirect) +
            "?error=access_denied&error_description=The+user+has+denied&state=" +
            state_of(request.path);
        return refusal;
    });
}

// The redirect carries a code but no state parameter at all.
void JourneyWorld::inject_sign_in() {
    server.route(sign_in_paths::authorize, page_redirecting_with("'code=injected-code'"));
}

}  // namespace vantora::testing::e2e
