// A lock file held as another launcher holds it: an exclusive flock through a descriptor of its
// own, which the code under test meets as it would meet another process's.
#pragma once

#include <filesystem>

namespace vantora::testing {

class HeldLock {
  public:
    // Opens the file, creating it when missing; takes nothing yet.
    explicit HeldLock(const std::filesystem::path& path);
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the descriptor releases the lock.
    ~HeldLock();

    // Takes the lock without waiting; false when another holder has it or the file did not open.
    [[nodiscard]] bool take() const;

  private:
    int fd_;
};

}  // namespace vantora::testing
