// The mounts a user may leave in a folder that the launcher clears: a disk of its own, or a
// folder of theirs bound there, from the same disk (read-only or not) or from another one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/bind_mount.hpp"
#include "support/small_disk.hpp"

namespace vantora::testing {

struct MountKind {
    std::string title;
    bool disk;                              // a tmpfs: at the place, or holding the bound folder
    std::optional<BindMount::Access> bind;  // a folder bound at the place
};

inline const MountKind own_disk{"a disk of its own", true, std::nullopt};
inline const MountKind same_disk_bind{"a folder of the same disk bound there", false,
                                      BindMount::Access::read_write};
inline const MountKind read_only_bind{"a folder of the same disk bound there read-only", false,
                                      BindMount::Access::read_only};
inline const MountKind other_disk_bind{"a folder of another disk bound there", true,
                                       BindMount::Access::read_write};

// A mount of `kind` at `place` (created when missing) for the scope. A bound folder, and the
// disk that holds it, go in `aside`, where the code under test has no business.
class MountOfKind {
  public:
    MountOfKind(const MountKind& kind, const std::filesystem::path& place,
                const std::filesystem::path& aside);

    // False when a mount could not be made; problem() then says why (see ScopedMount).
    [[nodiscard]] bool mounted() const;
    [[nodiscard]] std::string problem() const;
    // The folder whose files show at the place: write them there.
    [[nodiscard]] const std::filesystem::path& shown() const { return shown_; }

  private:
    std::optional<SmallDisk> disk_;
    std::optional<BindMount> bind_;
    std::filesystem::path shown_;
};

}  // namespace vantora::testing
