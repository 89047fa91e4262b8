// A disk that really fills: a tmpfs of a few bytes' room mounted over a test's folder, in the
// test process's own mount namespace, so that writes there fail with "No space left on device"
// while the machine and the other tests see nothing of it. Needs root.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/scoped_mount.hpp"

namespace vantora::testing {

class SmallDisk : public ScopedMount {
  public:
    // Creates `folder` when missing and mounts a tmpfs of `bytes` over it.
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes);

    // Gives the disk more (or less) room, keeping what it holds; fails the test when it cannot.
    void resize(std::uint64_t bytes);
};

}  // namespace vantora::testing
