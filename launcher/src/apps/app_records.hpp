// A companion application's manifest, its builds, the record of its installation, and the folder
// it is installed in.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.hpp"
#include "platform/json_record.hpp"

namespace vantora {

// One downloadable build.
struct AppBin {
    std::string url;                     // absolute https address of the build's file
    std::string exec;                    // the executable, relative to the application's folder
    std::optional<std::string> archive;  // "zip" or "tar.gz"; anything else: a bare executable
};

// The document an application publishes: its name, current version and one build per OS name.
struct AppManifest {
    std::string name;
    std::string version;
    std::map<std::string, AppBin> bin;  // a repeated OS name: the later build wins
};

// What "installed.json" remembers of a completed installation.
struct Installed {
    std::string version;
    std::string exec;
};

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::AppBin> {
    static constexpr std::string_view name = "AppBin";
    static auto fields() {
        using vantora::AppBin;
        return std::tuple{field("url", &AppBin::url), field("exec", &AppBin::exec),
                          field("archive", &AppBin::archive)};
    }
};

template <>
struct vantora::json::Record<vantora::AppManifest> {
    static constexpr std::string_view name = "AppManifest";
    static auto fields() {
        using vantora::AppManifest;
        return std::tuple{field("name", &AppManifest::name),
                          field("version", &AppManifest::version), field("bin", &AppManifest::bin)};
    }
};

template <>
struct vantora::json::Record<vantora::Installed> {
    static constexpr std::string_view name = "Installed";
    static auto fields() {
        using vantora::Installed;
        return std::tuple{field("version", &Installed::version), field("exec", &Installed::exec)};
    }
};

namespace vantora {

[[nodiscard]] Result<AppManifest> app_manifest_from_json(std::string_view bytes);
[[nodiscard]] Result<AppBin> app_bin_from_json(std::string_view text);
[[nodiscard]] Result<Installed> installed_from_json(std::string_view text);
// Compact, "version" before "exec", no white space and no final newline.
[[nodiscard]] std::string installed_to_json(const Installed& installed);

// The application's folder in the applications folder. The id must be one plain name: not
// empty, not "." or "..", without "/", "\", ":" or a control character.
[[nodiscard]] Result<std::filesystem::path> app_dir(std::string_view id);
// The record's file name, in the application's folder.
inline constexpr std::string_view INSTALLED_RECORD_NAME = "installed.json";
// "installed.json" in the application's folder.
[[nodiscard]] Result<std::filesystem::path> installed_record_path(std::string_view id);
// The executable inside the application's folder: `exec` must be a relative path ("/" or "\"
// between its names) that names a file below the folder.
[[nodiscard]] Result<std::filesystem::path> app_exec_path(std::string_view id,
                                                          std::string_view exec);

// The installed version, when the record reads and its executable is there; never fails.
[[nodiscard]] std::optional<std::string> read_installed_app(std::string_view id);

}  // namespace vantora
