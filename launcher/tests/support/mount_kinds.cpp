/*
 * Builds the mounts a MountKind names: a tmpfs alone at the place, a folder from `aside` bound at
 * the place, or a tmpfs in `aside` holding the bound folder. shown_ is the folder the test writes
 * into.
 */
#include "support/mount_kinds.hpp"

namespace vantora::testing {

namespace fs = std::filesystem;

MountOfKind::MountOfKind(const MountKind& kind, const fs::path& place, const fs::path& aside) {
    const fs::path disk_place = kind.bind ? aside / "disk" : place;
    if (kind.disk) {
        disk_.emplace(disk_place, std::uint64_t{1} << 20);
        // A failed disk leaves shown_ empty, which mounted() treats as failure.
        if (!disk_->mounted()) return;
    }
    if (!kind.bind) {
        shown_ = place;
        return;
    }
    shown_ = (kind.disk ? disk_place : aside) / "bound";
    fs::create_directories(shown_);
    bind_.emplace(shown_, place, *kind.bind);
}

bool MountOfKind::mounted() const {
    return (!disk_ || disk_->mounted()) && (!bind_ || bind_->mounted()) && !shown_.empty();
}

std::string MountOfKind::problem() const {
    if (disk_ && !disk_->mounted()) return disk_->problem();
    return bind_ ? bind_->problem() : std::string();
}

}  // namespace vantora::testing
