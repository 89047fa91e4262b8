#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vantora::files {

ExclusiveLock::ExclusiveLock(ExclusiveLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closing the descriptor releases the lock.
ExclusiveLock::~ExclusiveLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<Error> lock_failure(const std::filesystem::path& path, int error_number) {
    return fail("verrouillage de {} impossible : {}", path.string(), std::strerror(error_number));
}

}  // namespace

Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& path) {
    // Close-on-exec: a program started while the lock is held must not keep it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return lock_failure(path, errno);
    ExclusiveLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return lock_failure(path, errno);
    return lock;
}

}  // namespace vantora::files
