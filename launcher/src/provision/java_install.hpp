// The install of a downloaded Java run time into the runtime folder: unpacked out of the
// search's reach first, then moved in whole, top entry by top entry.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vantora {

// Inside the runtime folder, so that an install stays on the disk and under the permissions of
// the folder's real place, wherever that is: the staging folder, which the Java search never
// looks into, and the lock file of the launchers that reach this folder.
inline constexpr std::string_view RUNTIME_STAGING_NAME = ".unpacking";
inline constexpr std::string_view RUNTIME_LOCK_NAME = ".install.lock";

// Unpacks the archive into a fresh folder in the runtime folder's staging folder, then moves its
// top entries into `runtime`, each one replacing an entry of the same name whole. Gives the
// paths in `runtime` of the entries moved in, in the order moved. An archive entry at the
// staging folder's or the lock file's name fails the install, and so does a staging folder on a
// mount of its own, before anything is made there. Clears the staging folders first
// (clear_staging). Callers hold the data folder's Java install lock and the runtime folder's own.
[[nodiscard]] Result<std::vector<std::filesystem::path>> install_runtime(
    std::string_view archive, const std::filesystem::path& runtime);

// True when something stands at the runtime folder's staging name, a link too, or at
// "<runtime>.unpacking" beside `runtime`, where an earlier version unpacked.
[[nodiscard]] bool staging_exists(const std::filesystem::path& runtime);

// Removes what stopped installs left in those two folders (a launcher stopped while it unpacked,
// while it removed the run time it had set aside, or while it removed its own folder after the
// move), then the folders once empty, never reaching outside them: a link at either name is
// removed itself. Callers hold the same two locks as for an install: with them, no live install
// has anything there.
void clear_staging(const std::filesystem::path& runtime);

}  // namespace vantora
