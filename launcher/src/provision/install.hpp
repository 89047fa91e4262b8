// Installation of the game client with the Fabric loader into the game folder: client jar,
// libraries, asset index and objects, Fabric libraries. Repeatable and additive: a file that is
// present is never fetched again; the three describing documents are fetched on every run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.hpp"
#include "platform/endpoints.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"
#include "platform/platform.hpp"

namespace vantora {

inline constexpr std::string_view MC_VERSION = "26.1.2";
inline constexpr std::string_view LOADER_VERSION = "0.19.3";
// The Fabric main class when the loader profile names none.
inline constexpr std::string_view FABRIC_MAIN_CLASS = "net.fabricmc.loader.impl.launch.knot.KnotClient";

// What the launch needs to build the Java command line.
struct InstallResult {
    std::string main_class;
    // The client jar, the version record's libraries in order, then the Fabric libraries in
    // order; a library named by both stands twice.
    std::vector<std::filesystem::path> classpath;
    std::filesystem::path client_jar;
    std::string asset_index;  // the asset index id ("legacy" when the record gives none)
    // The 18 game argument templates, with ${auth_player_name}, ${game_directory}, ${assets_root},
    // ${auth_uuid} and ${auth_access_token} left for the launch to fill.
    std::vector<std::string> game_args;
};

// Installs MC_VERSION with LOADER_VERSION, taking every outside address from `endpoints` and
// the documents. `os` picks the libraries whose rules apply.
[[nodiscard]] Result<InstallResult> install_game(const http::Client& client, const Endpoints& endpoints,
                                                 const ProgressFn& progress, Os os = current_os);

// Fetches `url` into `target` unless something already exists there. The body goes to a
// temporary file beside the target first, so a cut-short write never stands at the final path.
[[nodiscard]] Result<void> download_file(const http::Client& client, const std::string& url,
                                         const std::filesystem::path& target);

// Fetches and parses one JSON document.
[[nodiscard]] Result<json::Node> get_json(const http::Client& client, const std::string& url);

// True when the client jar is present (anything at its path counts).
[[nodiscard]] bool is_game_installed();

}  // namespace vantora
