// The data folder. The base folder is the platform's:
//
//   Windows: the known folder RoamingAppData {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}, else the
//            known folder Profile {5E6C858F-0E22-4760-9AFE-EA3317B67173}, else ".";
//   Linux:   $XDG_DATA_HOME when absolute, else $HOME/.local/share, else the passwd entry's home
//            folder + "/.local/share", else ".".
//
// Only the Linux side is built here; a Windows build supplies its own base_folder_choices.
#include "core/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/files.hpp"

namespace vantora {

namespace {

constexpr const char* data_root_name = "VantoraLauncher";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> passwd_home_folder() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// A usable base: a non-empty absolute path. A relative value would make the data root follow
// the current folder, which only the last fallback may do.
bool usable(const std::optional<std::string>& folder) {
    return folder && !folder->empty() && fs::path(*folder).is_absolute();
}

BaseFolderChoices base_folder_choices() {
    return {environment("XDG_DATA_HOME"), environment("HOME"), passwd_home_folder()};
}

}  // namespace

fs::path choose_base_folder(const BaseFolderChoices& choices) {
    if (usable(choices.xdg_data_home)) return fs::path(*choices.xdg_data_home);
    if (usable(choices.home)) return fs::path(*choices.home) / ".local" / "share";
    if (usable(choices.passwd_home)) return fs::path(*choices.passwd_home) / ".local" / "share";
    return fs::path(".");
}

fs::path data_root_dir() { return choose_base_folder(base_folder_choices()) / data_root_name; }

fs::path config_path() { return data_root_dir() / "config.json"; }
fs::path auth_path() { return data_root_dir() / "auth.json"; }
fs::path installed_pack_path() { return data_root_dir() / "installed_pack.json"; }
fs::path runtime_dir() { return data_root_dir() / "runtime"; }
fs::path runtime_lock_path() { return data_root_dir() / "runtime.lock"; }
fs::path apps_dir() { return data_root_dir() / "apps"; }
fs::path game_dir() { return data_root_dir() / "game"; }
fs::path mods_dir() { return game_dir() / "mods"; }
fs::path versions_dir() { return game_dir() / "versions"; }
fs::path libraries_dir() { return game_dir() / "libraries"; }
fs::path assets_dir() { return game_dir() / "assets"; }
fs::path natives_dir() { return game_dir() / "natives"; }

Result<void> ensure_data_dirs() {
    const std::array folders{data_root_dir(), game_dir(),   mods_dir(),   versions_dir(),
                             libraries_dir(), assets_dir(), natives_dir()};
    for (const auto& folder : folders) {
        if (auto created = files::create_dirs(folder); !created) return created;
    }
    return {};
}

}  // namespace vantora
