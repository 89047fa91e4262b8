// The list of the network's game servers and companion applications, fetched from its web host
// with a built-in list to fall back on.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/commands.hpp"
#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"

namespace vantora {

struct ServerInfo {
    std::string id;
    std::string name;
    std::string sub;
    std::string kind = "minecraft";  // "minecraft" or "app", kept as published
    std::string address;             // empty for an application
    std::uint16_t port = 25565;
    std::string emoji;
    std::string manifest;  // an application's manifest address; empty for game servers
};

struct ServersFile {
    std::vector<ServerInfo> servers;
};

template <>
struct json::Record<ServerInfo> {
    static constexpr std::string_view name = "ServerInfo";
    static auto fields() {
        auto empty = [] { return std::string(); };
        return std::tuple{field("id", &ServerInfo::id),
                          field("name", &ServerInfo::name),
                          field("sub", &ServerInfo::sub, empty),
                          field("kind", &ServerInfo::kind, [] { return std::string("minecraft"); }),
                          field("address", &ServerInfo::address, empty),
                          field("port", &ServerInfo::port, [] { return std::uint16_t{25565}; }),
                          field("emoji", &ServerInfo::emoji, empty),
                          field("manifest", &ServerInfo::manifest, empty)};
    }
};

template <>
struct json::Record<ServersFile> {
    static constexpr std::string_view name = "ServersFile";
    static auto fields() { return std::tuple{field("servers", &ServersFile::servers)}; }
};

// The published list: the web host's /mods/vantora-servers.json.
[[nodiscard]] std::string SERVERS_URL(const Endpoints& endpoints);

// A fresh copy of the three built-in entries (Kelvar, Torvane, Tivara); Tivara's manifest lives
// on the web host.
[[nodiscard]] std::vector<ServerInfo> builtin_servers(const Endpoints& endpoints);

// The published list, unchanged, or the built-in one whenever it cannot be used (no answer, an
// error status, an unreadable document, or no entry). Never fails and reports nothing.
[[nodiscard]] std::vector<ServerInfo> fetch_servers(const http::Client& client, const Endpoints& endpoints);

// The list as a compact JSON array, every entry with its eight keys in declared order.
[[nodiscard]] std::string servers_to_json(const std::vector<ServerInfo>& servers);

// The body of the `get_servers` command: the fetched list as JSON. Never fails.
[[nodiscard]] Answer get_servers_command(AppContext& context);

}  // namespace vantora
