// What tells one file apart from every other, with the mount it is reached through: a folder of
// a disk bound elsewhere on that disk keeps its device number, and only the mount id shows it.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <expected>

namespace vantora::files {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // 0 where the kernel gives no mount id

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileStatus {
    FileIdentity identity;
    mode_t mode = 0;
};

// The status of the entry `name` of the folder open at `folder`, never following a link there
// nor triggering an automount; an empty name gives that of `folder` itself. errno on failure.
[[nodiscard]] std::expected<FileStatus, int> file_status(int folder, const char* name);

}  // namespace vantora::files
