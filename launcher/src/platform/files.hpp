// Files and folders, with the file system's own messages in the errors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vantora::files {

namespace fs = std::filesystem;

[[nodiscard]] Result<std::string> read_file(const fs::path& path);
// Writes the whole file to a temporary file beside the target and renames it into place, so a
// reader sees either the old or the new content, never a part. The first write into a folder in
// this process first removes every temporary there that a stopped writer left, whatever its
// target; one that a live writer holds, in this process or another, is never touched, and is
// looked at again when its own target is written.
[[nodiscard]] Result<void> write_file_atomic(const fs::path& path, std::string_view bytes);
// The same, with the file created in the given mode (e.g. owner read/write for secrets).
[[nodiscard]] Result<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                                             std::optional<fs::perms> mode);
// Creates the folder with its missing parents; an existing folder is a success.
[[nodiscard]] Result<void> create_dirs(const fs::path& path);
// Creates the folder in its parent, which must exist. An existing folder is a success, a link
// there is not, even to a folder: what is then made inside stays below the parent.
[[nodiscard]] Result<void> create_dir(const fs::path& path);
[[nodiscard]] Result<void> remove_all(const fs::path& path);
// Removes the tree at `path` without ever reaching outside it: a link, there or inside, is
// removed as a link, and no mount point (a disk mounted inside, or at `path` itself, or a folder
// bound there, even from the same disk) nor any folder on another file system than the parent's
// is entered: it stays with all it holds. Folders that lack their owner's read, write or search
// permission, as an archive can leave them, are given them first. What will not go stays and
// the rest goes; the first such failure is reported. A folder moved out of the tree meanwhile
// stops the removal where it comes back up to it, with a failure. Any depth goes, in memory in
// proportion to it and with a few descriptors. A missing path is a success.
[[nodiscard]] Result<void> remove_tree(const fs::path& path);
// Creates a folder in `parent` (which must exist) named `prefix` and six random characters, a
// name that no other process takes at the same time; gives its path.
[[nodiscard]] Result<fs::path> create_unique_dir(const fs::path& parent, std::string_view prefix);
// True when the two paths, links followed, lie on one mount, so that a rename can move from one
// to the other: a folder bound elsewhere on its own disk is a mount of its own.
[[nodiscard]] Result<bool> same_mount(const fs::path& first, const fs::path& second);
// Moves a file or a whole folder to another name on the same file system, at once.
[[nodiscard]] Result<void> rename(const fs::path& from, const fs::path& to);

}  // namespace vantora::files
