/*
 * Both locking functions open or create the lock file through `open_lock_file` and wrap the
 * descriptor in an ExclusiveLock before calling flock, so every failing return closes it.
 * `lock_exclusive` blocks until the lock is free, retrying when a signal interrupts the wait;
 * `try_lock_exclusive` returns nothing when another holder has it.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vantora::files {

// The moved-from object is left holding -1, so its destructor does not close the descriptor the
// new owner holds.
ExclusiveLock::ExclusiveLock(ExclusiveLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closing the descriptor releases the lock.
ExclusiveLock::~ExclusiveLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<Error> lock_failure(const std::filesystem::path& path, int error_number) {
    return fail("verrouillage de {} impossible : {}", path.string(), std::strerror(error_number));
}

// Close-on-exec: a program started while the lock is held must not keep it.
Result<int> open_lock_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return lock_failure(path, errno);
    return fd;
}

}  // namespace

Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& path) {
    const auto fd = open_lock_file(path);
    if (!fd) return std::unexpected(fd.error());
    // Wrapped before flock so that an early error return still closes the descriptor.
    ExclusiveLock lock(*fd);
    while (::flock(*fd, LOCK_EX) != 0)
        if (errno != EINTR) return lock_failure(path, errno);
    return lock;
}

Result<std::optional<ExclusiveLock>> try_lock_exclusive(const std::filesystem::path& path) {
    const auto fd = open_lock_file(path);
    if (!fd) return std::unexpected(fd.error());
    ExclusiveLock lock(*fd);
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        // Another holder has the lock; returning empty destroys `lock`, which closes this
        // descriptor.
        if (errno == EWOULDBLOCK) return std::nullopt;
        if (errno != EINTR) return lock_failure(path, errno);
    }
    return std::optional<ExclusiveLock>(std::move(lock));
}

}  // namespace vantora::files
