// Brings the game folder in line with the mod pack manifest: fetches missing or changed files
// (checked by SHA-1), removes stray jars at the top of the mods folder, records the pack version.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/progress.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"

namespace vantora {

struct ModSyncReport {
    std::string pack_version;
    std::size_t downloaded = 0;  // files fetched and written in this run
    std::size_t deleted = 0;     // stray jars removed from the top of the mods folder
    std::size_t mod_count = 0;   // entries of the manifest
};

[[nodiscard]] Result<ModSyncReport> sync_mods(const http::Client& client, const std::string& pack_url,
                                              const ProgressFn& progress);

// True when the file can be read and its digest matches `expected` without regard to case.
[[nodiscard]] bool file_sha1_matches(const std::filesystem::path& path, std::string_view expected);

// The last component of a path whose separators are '/' or '\'; the whole text when it has none
// (empty, a root alone, or ending in "..").
[[nodiscard]] std::string file_name_str(std::string_view path);

}  // namespace vantora
