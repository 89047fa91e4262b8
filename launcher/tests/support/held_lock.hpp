// An open description of a file holding a lock on it, as a writer at work on its temporary
// does. Locks belong to open descriptions, so the same process's own open and flock of the
// file is refused while this one holds it.
#pragma once

#include <filesystem>

namespace vantora::testing {

class HeldLock {
  public:
    explicit HeldLock(const std::filesystem::path& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Takes the lock (flock's LOCK_EX, LOCK_SH or LOCK_UN); false when the file could not be
    // opened or the lock not be taken.
    [[nodiscard]] bool acquire(int how) const;

  private:
    int fd_;
};

}  // namespace vantora::testing
