#include "provision/java_install.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "provision/java.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// Beside the runtime folder's real place, every link followed: the moves from there stay on one
// file system when "runtime" is a link to another disk, and the search never looks there.
Result<fs::path> unpacking_dir_beside(const fs::path& runtime) {
    std::error_code error;
    const fs::path real = fs::canonical(runtime, error);
    if (error) return fail("{}: {}", runtime.string(), error.message());
    return real.parent_path() / (real.filename().string() + ".unpacking");
}

// Removes what earlier installs left there (a launcher stopped while unpacking). An entry that
// still will not go (another user's, a mount point) stays where it is: each install unpacks into
// a fresh folder of its own, so nothing left there can block one.
void clear_leftovers(const fs::path& unpacking) {
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator it(unpacking, error), end; !error && it != end; it.increment(error))
        leftovers.push_back(it->path());
    for (const auto& leftover : leftovers) (void)files::remove_all_making_writable(leftover);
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
    auto unpacking = unpacking_dir_beside(runtime);
    if (!unpacking) return std::unexpected(std::move(unpacking.error()));
    if (auto created = files::create_dirs(*unpacking); !created)
        return std::unexpected(std::move(created.error()));
    clear_leftovers(*unpacking);
    auto own = files::create_unique_dir(*unpacking, "install-");
    if (!own) return std::unexpected(std::move(own.error()));

    const fs::path unpacked = *own / "archive";
    auto installed = [&]() -> Result<std::vector<fs::path>> {
        if (auto extracted = extract_zip(archive, unpacked); !extracted)
            return std::unexpected(std::move(extracted.error()));
        return move_into_runtime(unpacked, runtime, *own / "replaced");
    }();
    // Nothing there is read again; what will not go now, the next install clears.
    (void)files::remove_all_making_writable(*own);
    std::error_code error;
    fs::remove(*unpacking, error);  // only once empty
    return installed;
}

}  // namespace vantora
