// An exclusive advisory lock (flock) on a lock file, shared by every process that opens the same
// file, so that launchers on one data folder take turns at a step.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.hpp"

namespace vantora::files {

// Held from lock_exclusive or try_lock_exclusive until destroyed. The lock file is created when
// missing and never removed: once removed, a later launcher would lock a new file while an earlier
// one still held the old.
class ExclusiveLock {
  public:
    ExclusiveLock(ExclusiveLock&& other) noexcept;
    ExclusiveLock& operator=(ExclusiveLock&&) = delete;
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ~ExclusiveLock();

  private:
    friend Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& path);
    friend Result<std::optional<ExclusiveLock>> try_lock_exclusive(
        const std::filesystem::path& path);
    explicit ExclusiveLock(int fd) : fd_(fd) {}
    int fd_;
};

// Waits until no other holder of the lock file is left, in this process or another.
[[nodiscard]] Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& path);

// Takes the lock only when no other holder has it, at once; nothing while another holds it.
[[nodiscard]] Result<std::optional<ExclusiveLock>> try_lock_exclusive(
    const std::filesystem::path& path);

}  // namespace vantora::files
