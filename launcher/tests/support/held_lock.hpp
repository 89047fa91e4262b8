// An open description of a file holding a lock on it, as another launcher holds a lock file or a
// writer at work holds its temporary. Locks belong to open descriptions, so the same process's
// own open and flock of the file is refused while this one holds it.
#pragma once

#include <filesystem>

namespace vantora::testing {

class HeldLock {
  public:
    // Opens the file, creating it when missing; takes nothing yet.
    explicit HeldLock(const std::filesystem::path& path);
    // Closing the descriptor releases the lock.
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Takes the lock (flock's LOCK_EX, LOCK_SH or LOCK_UN, with LOCK_NB not to wait); false when
    // the file could not be opened or the lock not be taken.
    [[nodiscard]] bool acquire(int how) const;

  private:
    int fd_;
};

}  // namespace vantora::testing
