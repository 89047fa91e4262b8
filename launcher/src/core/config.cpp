#include "core/config.hpp"

#include "core/data_dir.hpp"
#include "core/network_hosts.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vantora {

std::string default_server() { return std::string(KELVAR_HOST); }

Config load_config() {
    auto text = files::read_file(config_path());
    if (!text || !is_valid_utf8(*text)) return Config{};
    // A file that breaks any rule is disregarded whole, valid keys included.
    auto config = json::read<Config>(*text);
    if (!config) return Config{};
    return std::move(*config);
}

Result<void> save_config(const Config& config) {
    // Best effort: a folder that cannot be made shows up as the write's own failure.
    (void)ensure_data_dirs();
    return files::write_file_atomic(config_path(), json::to_indented(config));
}

Answer get_config_command(AppContext& /*context*/) { return json::to_compact(load_config()); }

Answer set_config_command(AppContext& /*context*/, std::uint32_t ram_mb, std::string server,
                          std::optional<std::string> java_path) {
    const Config config{
        .ram_mb = ram_mb, .java_path = std::move(java_path), .server = std::move(server)};
    if (auto saved = save_config(config); !saved) return std::unexpected(std::move(saved.error()));
    return std::string("null");
}

}  // namespace vantora
