// The start of the game: native libraries refreshed from the class path, the Java command line,
// and the Java virtual machine started in the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/session.hpp"
#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "provision/install.hpp"

namespace vantora {

// Writes the native libraries of the class path's natives jars straight into the natives folder,
// replacing what is there. Fails only when the natives folder cannot be created; an unreadable
// jar or entry, and a file that cannot be written, are skipped.
[[nodiscard]] Result<void> extract_natives(const std::vector<std::filesystem::path>& classpath,
                                           const PlatformTable& platform = current_platform);

// The file an entry of a natives jar lands in: its last component, with "/" and "\" both
// separating and a drive or share prefix not counting; none when the name has no component or
// holds a control character anywhere.
[[nodiscard]] std::optional<std::string> natives_file_name(std::string_view entry_name);

// Where the game's folders are, as the command line names them.
struct GameFolders {
    std::filesystem::path game;
    std::filesystem::path assets;
    std::filesystem::path natives;
};

// Every argument after the Java executable, in order: heap, library path, class path, main
// class, the filled game argument templates, and the server to join.
[[nodiscard]] std::vector<std::string> java_arguments(
    const InstallResult& install, const Session& session, const Config& config,
    const GameFolders& folders, std::string_view address, std::uint16_t port,
    const PlatformTable& platform = current_platform);

// Refreshes the natives and starts the game; the child is the caller's from then on.
[[nodiscard]] Result<process::Child> launch_game(const InstallResult& install,
                                                 const Session& session, const Config& config,
                                                 const std::string& java, std::string_view address,
                                                 std::uint16_t port);

}  // namespace vantora
