/*
 * Gives the list of servers and applications the launcher shows: the published document when it
 * can be fetched and read with at least one entry, otherwise the built-in three, and serialises
 * the chosen list for the get_servers command.
 */
#include "provision/servers.hpp"

#include "core/network_hosts.hpp"

namespace vantora {

std::string SERVERS_URL(const Endpoints& endpoints) {
    return join_url(endpoints.web, "/mods/vantora-servers.json");
}

// Built anew on each call, so a caller may change or move the result; the application entry has no
// address and port 0.
std::vector<ServerInfo> builtin_servers(const Endpoints& endpoints) {
    return {
        {"kelvar", "Kelvar", "Monde refondu · moddé", "minecraft", std::string(KELVAR_HOST), 25565,
         "\U0001F680", ""},
        {"torvane", "Torvane", "Survie · worldgen vanilla", "minecraft", std::string(TORVANE_HOST), 25565,
         "\U0001F30D", ""},
        {"tivara", "Tivara", "Gestion Vantora · app", "app", "", 0, "\U0001FA90",
         join_url(endpoints.web, "/mods/vantora-tivara.json")},
    };
}

std::vector<ServerInfo> fetch_servers(const http::Client& client, const Endpoints& endpoints) {
    // Every failure falls back silently: a list is always answered.
    auto response = http::error_for_status(client.send(http::Request::get(SERVERS_URL(endpoints))));
    if (!response) return builtin_servers(endpoints);
    auto document = json::read<ServersFile>(response->body);
    if (!document || document->servers.empty()) return builtin_servers(endpoints);
    return std::move(document->servers);
}

std::string servers_to_json(const std::vector<ServerInfo>& servers) { return json::to_compact(servers); }

// Each command runs a fresh network fetch.
Answer get_servers_command(AppContext& context) {
    return servers_to_json(fetch_servers(context.state.http_client, context.state.endpoints));
}

}  // namespace vantora
