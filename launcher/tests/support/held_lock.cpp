/*
 * Opens the file once and applies every flock call to that one descriptor; closing it on
 * destruction drops any lock held.
 */
#include "support/held_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantora::testing {

HeldLock::HeldLock(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

// A failed open leaves fd_ negative, so flock is never called on it.
bool HeldLock::acquire(int how) const { return fd_ >= 0 && ::flock(fd_, how) == 0; }

}  // namespace vantora::testing
