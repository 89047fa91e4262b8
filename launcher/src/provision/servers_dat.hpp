// The game's own multiplayer list, "servers.dat" in the game folder (uncompressed NBT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "provision/servers.hpp"

namespace vantora {

struct ServerEntry {
    std::string name;  // shown by the game: "Vantora {}"
    std::string ip;    // "host" or "host:port"
};

// The game entries of the list, in list order: kind exactly "minecraft" and a non-empty address.
[[nodiscard]] std::vector<ServerEntry> servers_dat_entries(const std::vector<ServerInfo>& servers);

// The host alone for the ports 25565 and 0, else "host:port".
[[nodiscard]] std::string server_address(std::string_view host, std::uint16_t port);

// The whole file's bytes. Texts are written as the game's Java reader expects them (modified
// UTF-8: U+0000 as two bytes, characters beyond U+FFFF as two surrogates); an entry with a text
// longer than the 65535 bytes its length field holds is left out.
[[nodiscard]] std::string encode_servers_dat(const std::vector<ServerEntry>& entries);

// Replaces <game_dir>/servers.dat with the entries.
[[nodiscard]] Result<void> write_servers_dat(const std::filesystem::path& game_dir,
                                             const std::vector<ServerEntry>& entries);

}  // namespace vantora
