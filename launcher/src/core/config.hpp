// The user's settings, kept in "config.json" in the data root and read afresh whenever needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/commands.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"

namespace vantora {

// The default of `server`: the network's main game-server host.
[[nodiscard]] std::string default_server();

struct Config {
    std::uint32_t ram_mb = 4096;            // memory for the game, in MiB
    std::optional<std::string> java_path;   // a Java executable chosen by the user
    std::string server = default_server();  // the page's selected entry, restored at next start

    bool operator==(const Config&) const = default;
};

// Reads "config.json"; a missing, unreadable, non-UTF-8 or malformed file gives the defaults.
[[nodiscard]] Config load_config();
// Writes "config.json" whole, indented by two spaces; the error is the file system's.
[[nodiscard]] Result<void> save_config(const Config& config);

// Command bodies: the settings as compact JSON, and their replacement (answers null).
[[nodiscard]] Answer get_config_command(AppContext& context);
[[nodiscard]] Answer set_config_command(AppContext& context, std::uint32_t ram_mb,
                                        std::string server, std::optional<std::string> java_path);

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::Config> {
    static constexpr std::string_view name = "Config";
    static auto fields() {
        using vantora::Config;
        return std::tuple{field("ram_mb", &Config::ram_mb, [] { return std::uint32_t{4096}; }),
                          field("java_path", &Config::java_path),
                          field("server", &Config::server, [] { return default_server(); })};
    }
};
