// The install of a downloaded Java run time into the runtime folder: unpacked out of the
// search's reach first, then moved in whole, top entry by top entry.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vantora {

// Unpacks the archive into a fresh folder in "<runtime>.unpacking", beside the runtime folder's
// real place, then moves its top entries into `runtime`, each one replacing an entry of the same
// name whole. Gives the paths in `runtime` of the entries moved in, in the order moved. That
// unpacking folder is shared by every launcher of the data folder: callers hold the Java install
// lock.
[[nodiscard]] Result<std::vector<std::filesystem::path>> install_runtime(
    std::string_view archive, const std::filesystem::path& runtime);

}  // namespace vantora
