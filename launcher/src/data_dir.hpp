// The data folder "VantoraLauncher" and every fixed path inside it. Worked out afresh at every
// call, from the platform's base folder at that moment; nothing here creates anything but
// ensure_data_dirs.
#pragma once

#include <filesystem>

#include "platform/error.hpp"

namespace vantora {

namespace fs = std::filesystem;

[[nodiscard]] fs::path data_root_dir();
[[nodiscard]] fs::path config_path();
[[nodiscard]] fs::path auth_path();
[[nodiscard]] fs::path installed_pack_path();
[[nodiscard]] fs::path runtime_dir();
[[nodiscard]] fs::path apps_dir();
[[nodiscard]] fs::path game_dir();
[[nodiscard]] fs::path mods_dir();
[[nodiscard]] fs::path versions_dir();
[[nodiscard]] fs::path libraries_dir();
[[nodiscard]] fs::path assets_dir();
[[nodiscard]] fs::path natives_dir();

// Creates the data root, the game folder and its five sub-folders, in that order; stops at the
// first failure with the file system's error.
[[nodiscard]] Result<void> ensure_data_dirs();

}  // namespace vantora
