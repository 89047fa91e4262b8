// A folder shown at a second place: a bind mount in the test process's own mount namespace, as
// a user makes one to reach a folder of theirs from elsewhere. Bound from the same disk, it has
// the device number of what it is mounted in. Needs root.
#pragma once

#include <filesystem>

#include "support/scoped_mount.hpp"

namespace vantora::testing {

class BindMount : public ScopedMount {
  public:
    enum class Access { read_write, read_only };
    // Creates `target` when missing and shows the folder `source` there.
    BindMount(const std::filesystem::path& source, const std::filesystem::path& target,
              Access access = Access::read_write);
};

}  // namespace vantora::testing
