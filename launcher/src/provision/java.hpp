// The Java run time of the game: the configured executable, one already unpacked under
// "runtime", or a fresh download of feature release 25 unpacked there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/progress.hpp"
#include "platform/endpoints.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/platform.hpp"

namespace vantora {

inline constexpr std::string_view JAVA_FEATURE_RELEASE = "25";
// Folders below the runtime folder that the search looks into.
inline constexpr std::uint8_t JAVA_SEARCH_DEPTH = 4;

// Adoptium's address of the latest generally available run time for the platform.
[[nodiscard]] std::string java_download_url(const Endpoints& endpoints,
                                            const PlatformTable& platform);

// The path of a Java executable that runs, as text. Progress is reported only for a download.
// Launchers on one data folder, or whose runtime folders are one real folder, take turns at the
// download: a second one waits, then uses the run time that the first installed. A Java that
// works is answered at once; while no launcher installs, what stopped installs left in the
// staging folders is cleared first.
[[nodiscard]] Result<std::string> ensure_java(const http::Client& client,
                                              const Endpoints& endpoints, const Config& config,
                                              const ProgressFn& progress,
                                              const PlatformTable& platform = current_platform);

// True when the program starts with "-version" and ends with status 0; its output is discarded.
[[nodiscard]] bool java_works(const std::string& path);

// Depth first, in listing order: the first file named as the platform's Java executable that
// lies directly in a folder named exactly "bin", at most JAVA_SEARCH_DEPTH folders down.
// Links are followed only where they resolve inside `folder`. Nothing that resolves into the
// folder's staging folder (".unpacking", where installs unpack) is looked at. Callers pass
// depth 0.
[[nodiscard]] std::optional<std::filesystem::path> find_java_exe(
    const std::filesystem::path& folder, std::uint8_t depth,
    const PlatformTable& platform = current_platform);

// Unpacks the downloaded run time (a zip, or the tar.gz served for Linux) into `folder`. An
// entry at one of the `reserved` names (relative to `folder`), or below it, fails it.
[[nodiscard]] Result<void> extract_zip(std::string_view bytes, const std::filesystem::path& folder,
                                       std::span<const std::string> reserved = {});

}  // namespace vantora
