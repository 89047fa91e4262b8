/*
 * Reads an entry's identity and mode with statx relative to an open folder, never following a
 * final link nor triggering an automount. An empty name uses AT_EMPTY_PATH to describe the folder
 * itself, and failures return errno.
 */
#include "platform/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace vantora::files {

std::expected<FileStatus, int> file_status(int folder, const char* name) {
    struct statx status {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &status) !=
        0)
        return std::unexpected(errno);
    return FileStatus{
        .identity = {.device = makedev(status.stx_dev_major, status.stx_dev_minor),
                     .inode = status.stx_ino,
                     .mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0},
        .mode = status.stx_mode,
    };
}

}  // namespace vantora::files
