// The data folder "VantoraLauncher" and every fixed path inside it. Worked out afresh at every
// call, from the platform's base folder at that moment; nothing here creates anything but
// ensure_data_dirs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace vantora {

namespace fs = std::filesystem;

// What the platform offers as the base folder at one moment, each choice absent when unknown.
struct BaseFolderChoices {
    std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME
    std::optional<std::string> home;           // $HOME
    std::optional<std::string> passwd_home;    // the home folder of the user's passwd entry
};

// The base folder that the data root lies in, chosen among those choices.
[[nodiscard]] fs::path choose_base_folder(const BaseFolderChoices& choices);

[[nodiscard]] fs::path data_root_dir();
[[nodiscard]] fs::path config_path();
[[nodiscard]] fs::path auth_path();
[[nodiscard]] fs::path installed_pack_path();
[[nodiscard]] fs::path runtime_dir();
// Held by the launcher that installs a run time, so that two on this folder take turns.
[[nodiscard]] fs::path runtime_lock_path();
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
