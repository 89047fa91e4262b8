/*
 * Mounts a size-capped tmpfs over a test's folder so writes there run out of room, and remounts it
 * to change that cap in place, through the ScopedMount base.
 */
#include "support/small_disk.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vantora::testing {

namespace {

// For example, 1024 bytes gives "size=1024,mode=0755".
std::string tmpfs_options(std::uint64_t bytes) {
    return "size=" + std::to_string(bytes) + ",mode=0755";
}

}  // namespace

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes)
    : ScopedMount(folder) {
    mount("tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, tmpfs_options(bytes));
}

void SmallDisk::resize(std::uint64_t bytes) {
    // Remounting needs the first mount to have worked; ASSERT returns from this function, so a
    // failed mount stops here and shows the base's reason.
    ASSERT_TRUE(mounted()) << problem();
    ASSERT_EQ(::mount("tmpfs", folder().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                      tmpfs_options(bytes).c_str()),
              0)
        << "remount tmpfs on " << folder().string() << ": "
        << std::error_code(errno, std::generic_category()).message();
}

}  // namespace vantora::testing
