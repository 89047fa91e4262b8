// The removal of a tree that never reaches outside it, whatever its depth: an explicit stack of
// the folders being emptied instead of a recursion, each keeping only the names it has still to
// remove, with descriptors held for the nearest few alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/file_identity.hpp"
#include "platform/files.hpp"

namespace vantora::files {

namespace {

// Descriptors are held for this many of the folders nearest the one being emptied; one further
// up is opened again through ".." when the removal comes back to it.
constexpr std::size_t held_levels = 16;

std::string removal_failure(const std::string& path, int error_number) {
    return fmt::format("suppression de {} impossible : {}", path, std::strerror(error_number));
}

std::string unreadable_folder(const std::string& path, int error_number) {
    return fmt::format("dossier {} illisible : {}", path, std::strerror(error_number));
}

std::string left_in_place(const std::string& path, std::string_view reason) {
    return fmt::format("dossier {} laissé en place : {}", path, reason);
}

std::string replaced(const std::string& path) {
    return fmt::format("dossier {} remplacé pendant la suppression", path);
}

struct Listing {
    std::vector<std::string> names;
    int error_number = 0;  // of a listing cut short, else 0
};

// The entries of the folder open at `folder` (any descriptor of it, O_PATH too), read whole
// first: a folder that changes while it is read may skip entries.
Listing list(int folder) {
    Listing listing;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.error_number = errno;
        return listing;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(fd), ::closedir);
    if (!entries) {
        listing.error_number = errno;
        ::close(fd);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") listing.names.emplace_back(name);
    }
    listing.error_number = errno;
    return listing;
}

// Takes every name relative to a folder held open and never resolves a path again, so that a
// link, even one put in a folder's place while the removal runs, is only ever removed itself.
// Going back up through "..", it checks that it reaches the folder it came down from: one moved
// meanwhile stops it, as what lies above is then not the tree.
class TreeRemoval {
  public:
    // The tree is the entry `name` of the folder open at `holder`; `path` names it in messages.
    TreeRemoval(Descriptor holder, const FileIdentity& holder_identity, std::string name,
                std::string path)
        : path_(std::move(path)) {
        levels_.push_back({"", holder_identity, {std::move(name)}, std::move(holder)});
    }

    [[nodiscard]] Result<void> run() && {
        while (!stopped_) {
            Level& level = levels_.back();
            if (!level.names.empty()) {
                std::string name = std::move(level.names.back());
                level.names.pop_back();
                remove(std::move(name));
            } else if (levels_.size() > 1) {
                climb();
            } else {
                break;
            }
        }
        if (first_failure_) return std::unexpected(std::move(*first_failure_));
        return {};
    }

  private:
    // A folder being emptied.
    struct Level {
        std::string name;                // in the level above
        FileIdentity identity;           // as looked at before entering it
        std::vector<std::string> names;  // its entries still to remove
        Descriptor folder;               // O_PATH; none once far above the current level
    };

    // Removes the entry `name` of the current level: a folder is entered, to be removed once
    // empty, unless it is on another file system or mount than the tree.
    void remove(std::string name) {
        const int folder = levels_.back().folder.get();
        const auto entry = file_status(folder, name.c_str());
        if (!entry) {
            if (entry.error() != ENOENT) note(name, removal_failure, entry.error());
            return;
        }
        if (!S_ISDIR(entry->mode)) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
                note(name, removal_failure, errno);
            return;
        }
        const FileIdentity& tree = levels_.front().identity;
        if (entry->identity.device != tree.device) {
            note(name, left_in_place, "autre système de fichiers");
            return;
        }
        // A folder of the same disk bound here has the tree's device: only its mount differs.
        if (entry->identity.mount != tree.mount) {
            note(name, left_in_place, "point de montage");
            return;
        }
        enter(std::move(name), *entry);
    }

    // Every change goes through a descriptor of the very folder that was looked at: by name, a
    // folder swapped meanwhile for a hard link would have the linked file changed.
    void enter(std::string name, const FileStatus& checked) {
        const int parent = levels_.back().folder.get();
        Descriptor folder(
            ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) {
            const int error_number = errno;
            if (error_number == ENOENT) return;
            // A file or a link stands there now.
            if (error_number == ENOTDIR || error_number == ELOOP) {
                note(name, replaced);
                return;
            }
            note(name, unreadable_folder, error_number);
            remove_folder(parent, name);
            return;
        }
        const auto opened = file_status(folder.get(), "");
        if (!opened || opened->identity != checked.identity) {
            note(name, replaced);
            return;
        }
        // chmod cannot take an O_PATH descriptor; its /proc name, as glibc's fchmodat uses, is
        // that very folder. Without /proc, or if the change fails, what follows shows it.
        if ((checked.mode & S_IRWXU) != S_IRWXU)
            (void)::chmod(fmt::format("/proc/self/fd/{}", folder.get()).c_str(),
                          (checked.mode & 07777) | S_IRWXU);
        Listing listing = list(folder.get());
        if (listing.error_number != 0) note(name, unreadable_folder, listing.error_number);
        levels_.push_back(
            {std::move(name), checked.identity, std::move(listing.names), std::move(folder)});
        if (levels_.size() > held_levels)
            levels_[levels_.size() - 1 - held_levels].folder = Descriptor();
    }

    // Leaves the current level, emptied as far as it would go, and removes it from the level
    // above, whose descriptor is opened again through ".." when it was given up.
    void climb() {
        const Level done = std::move(levels_.back());
        levels_.pop_back();
        Level& above = levels_.back();
        if (above.folder.get() < 0) {
            Descriptor reopened(
                ::openat(done.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (reopened.get() < 0) {
                stop(fmt::format("suppression arrêtée dans {} : {}", path_of(done.name),
                                 std::strerror(errno)));
                return;
            }
            const auto status = file_status(reopened.get(), "");
            if (!status || status->identity != above.identity) {
                stop(fmt::format("suppression arrêtée : dossier {} déplacé pendant la suppression",
                                 path_of(done.name)));
                return;
            }
            above.folder = std::move(reopened);
        }
        remove_folder(above.folder.get(), done.name);
    }

    void remove_folder(int parent, const std::string& name) {
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            note(name, removal_failure, errno);
    }

    // The path of the entry `name` of the current level, spelt out for a message only.
    [[nodiscard]] std::string path_of(const std::string& name) const {
        if (levels_.size() == 1) return path_;
        std::string path = path_;
        for (std::size_t level = 2; level < levels_.size(); ++level)
            path.append("/").append(levels_[level].name);
        return path.append("/").append(name);
    }

    // Keeps the first failure only, so that a path is spelt out once, for the one reported.
    template <class... Details>
    void note(const std::string& name, std::string (*message)(const std::string&, Details...),
              std::type_identity_t<Details>... details) {
        if (!first_failure_) first_failure_ = Error(message(path_of(name), details...));
    }

    void stop(const std::string& message) {
        if (!first_failure_) first_failure_ = Error(message);
        stopped_ = true;
    }

    std::string path_;
    // The folder that holds the tree, then each folder entered, down to the current one.
    std::vector<Level> levels_;
    bool stopped_ = false;
    std::optional<Error> first_failure_;
};

}  // namespace

Result<void> remove_tree(const fs::path& path) {
    // Such a name stands for a folder that holds more than the tree, or for its parent.
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(Error(removal_failure(path.string(), EINVAL)));
    const fs::path holder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Only searched, never listed, so it needs no read permission.
    Descriptor parent(::open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(Error(removal_failure(path.string(), errno)));
    }
    const auto holder_status = file_status(parent.get(), "");
    if (!holder_status)
        return std::unexpected(Error(removal_failure(path.string(), holder_status.error())));
    return TreeRemoval(std::move(parent), holder_status->identity, name, path.string()).run();
}

}  // namespace vantora::files
