// The network's mod pack manifest and the record of the last pack synchronised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"

namespace vantora {

struct Mod {
    std::string path;  // relative to the game folder, '/'-separated
    std::string sha1;  // hexadecimal, any letter case
    std::string url;
    std::uint64_t size = 0;  // as the manifest states it; files are checked by digest only
};

struct Pack {
    std::string name;
    std::string version;
    std::vector<Mod> mods;
};

template <>
struct json::Record<Mod> {
    static constexpr std::string_view name = "Mod";
    static auto fields() {
        return std::tuple{field("path", &Mod::path), field("sha1", &Mod::sha1), field("url", &Mod::url),
                          field("size", &Mod::size, [] { return std::uint64_t{0}; })};
    }
};

template <>
struct json::Record<Pack> {
    static constexpr std::string_view name = "Pack";
    static auto fields() {
        auto empty = [] { return std::string(); };
        return std::tuple{field("name", &Pack::name, empty), field("version", &Pack::version, empty),
                          field("mods", &Pack::mods, [] { return std::vector<Mod>(); })};
    }
};

// The manifest: the web host's /mods/vantora-pack.json.
[[nodiscard]] std::string PACK_URL(const Endpoints& endpoints);

// Fetches and reads the manifest. When no answer comes, or its status is 400 to 599, the
// client's error passes through unchanged; a body that cannot be read to its end, or is not a
// valid manifest, fails with "pack Vantora illisible: {}" and the client's or the reader's
// message.
[[nodiscard]] Result<Pack> fetch_pack(const http::Client& client, const std::string& url);

// The version recorded in "installed_pack.json", or none when the record is missing or damaged.
[[nodiscard]] std::optional<std::string> installed_pack_version();

// Replaces "installed_pack.json" with {"name":…,"version":…} (compact, keys sorted).
[[nodiscard]] Result<void> write_installed_pack(const Pack& pack);

}  // namespace vantora
