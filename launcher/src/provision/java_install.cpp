#include "provision/java_install.hpp"

#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "provision/java.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// An earlier version unpacked there, in the data folder, under the data folder's lock.
fs::path earlier_staging(const fs::path& runtime) {
    return runtime.parent_path() / (runtime.filename().string() + ".unpacking");
}

// Moves each top entry of `unpacked` into `runtime`. An entry of the same name already there is
// first set aside in `replaced`, so that at every moment the runtime folder holds either the
// old entry or the new one, whole, and never a tree half removed.
Result<std::vector<fs::path>> move_into_runtime(const fs::path& unpacked, const fs::path& runtime,
                                                const fs::path& replaced) {
    std::vector<fs::path> moved;
    std::error_code error;
    fs::directory_iterator listing(unpacked, error);
    for (const fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
        const fs::path name = listing->path().filename();
        const fs::path target = runtime / name;
        std::error_code status_error;
        if (fs::exists(fs::symlink_status(target, status_error))) {
            if (auto created = files::create_dirs(replaced); !created)
                return std::unexpected(std::move(created.error()));
            if (auto aside = files::rename(target, replaced / name); !aside)
                return std::unexpected(std::move(aside.error()));
        }
        if (auto into = files::rename(listing->path(), target); !into)
            return std::unexpected(std::move(into.error()));
        moved.push_back(target);
    }
    if (error) return fail("dossier {} illisible : {}", unpacked.string(), error.message());
    return moved;
}

}  // namespace

// An unpack cut short (a full disk, an entry refused late, the launcher closed) leaves nothing
// in the runtime folder that the next play would take for a run time.
Result<std::vector<fs::path>> install_runtime(std::string_view archive, const fs::path& runtime) {
    clear_staging(runtime);
    const fs::path staging = runtime / RUNTIME_STAGING_NAME;
    // A real folder, never a link that came back after the clearing: the unpacking must stay
    // inside the runtime folder.
    if (auto created = files::create_dir(staging); !created)
        return std::unexpected(std::move(created.error()));
    // A mount at the staging name (a folder of the user's bound there, a disk) is no place to
    // unpack: the move into the runtime folder could not leave it, and what it holds is not ours.
    auto one_mount = files::same_mount(staging, runtime);
    if (!one_mount) return std::unexpected(std::move(one_mount.error()));
    if (!*one_mount)
        return fail("installation de Java impossible : {} est un point de montage, distinct de {}",
                    staging.string(), runtime.string());
    auto own = files::create_unique_dir(staging, "install-");
    if (!own) return std::unexpected(std::move(own.error()));

    const fs::path unpacked = *own / "archive";
    auto installed = [&]() -> Result<std::vector<fs::path>> {
        const std::vector<std::string> reserved = {std::string(RUNTIME_STAGING_NAME),
                                                   std::string(RUNTIME_LOCK_NAME)};
        if (auto extracted = extract_zip(archive, unpacked, reserved); !extracted)
            return std::unexpected(std::move(extracted.error()));
        return move_into_runtime(unpacked, runtime, *own / "replaced");
    }();
    // Nothing there is read again; what will not go now, a later play or install clears.
    (void)files::remove_tree(*own);
    std::error_code error;
    fs::remove(staging, error);  // only once empty
    return installed;
}

bool staging_exists(const fs::path& runtime) {
    std::error_code error;
    return fs::exists(fs::symlink_status(runtime / RUNTIME_STAGING_NAME, error)) ||
           fs::exists(fs::symlink_status(earlier_staging(runtime), error));
}

// The names are ours, but a link there, or inside, may lead to anything: the user's folders,
// the data folder, the runtime folder with the live Java. remove_tree removes links themselves
// and leaves a mount there (a disk, a folder bound there) with all it holds. What still will not
// go (another user's entry, a mount) stays where it is: each install unpacks into a fresh folder
// of its own, so nothing left there can block one.
void clear_staging(const fs::path& runtime) {
    (void)files::remove_tree(earlier_staging(runtime));
    (void)files::remove_tree(runtime / RUNTIME_STAGING_NAME);
}

}  // namespace vantora
