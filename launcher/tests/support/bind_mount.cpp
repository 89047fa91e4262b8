#include "support/bind_mount.hpp"

#include <sys/mount.h>

namespace vantora::testing {

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& target,
                     Access access)
    : ScopedMount(target) {
    // A bind is made read-only by a second call: the first ignores MS_RDONLY.
    if (mount(source.c_str(), nullptr, MS_BIND, "") && access == Access::read_only)
        mount(nullptr, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, "");
}

}  // namespace vantora::testing
