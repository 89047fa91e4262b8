#include "apps/app_install.hpp"

#include <optional>
#include <system_error>

#include "apps/app_download.hpp"
#include "core/path_text.hpp"
#include "platform/archive.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// The unpacking that a build's `archive` names (exact text); none for a bare executable.
std::optional<archive::Format> packing_of(const AppBin& build) {
    if (build.archive == "zip") return archive::Format::zip;
    if (build.archive == "tar.gz") return archive::Format::tar_gz;
    return std::nullopt;
}

Result<void> make_runnable(const fs::path& executable) {
    std::error_code error;
    fs::permissions(executable, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
    if (error) return fail("{}: {}", path_text(executable), error.message());
    return {};
}

// The other files keep the modes the archive gives them; the executable is made runnable, as
// an archive made on Windows carries no Unix modes at all.
Result<void> unpack(std::string_view bytes, archive::Format format, const std::string& packing,
                    const fs::path& folder, const fs::path& executable) {
    // The content must be the packing the manifest names, not merely one the reader knows.
    if (archive::detect(bytes) != format)
        return fail("le fichier téléchargé n'est pas une archive {}", packing);
    // The archive never writes the record: it would count as installed however the unpack ends.
    const std::string record[] = {std::string(INSTALLED_RECORD_NAME)};
    if (auto extracted = archive::extract_all(bytes, folder, record); !extracted) return extracted;
    // An executable that the archive lacks is reported when the start looks for it.
    std::error_code error;
    if (!fs::exists(executable, error)) return {};
    return make_runnable(executable);
}

// The downloaded file is the executable itself. Its folder is not created: it must be the
// application's folder or already exist in it.
Result<void> write_executable(std::string_view bytes, const fs::path& executable) {
    if (auto written = files::write_file_atomic(executable, bytes); !written) return written;
    return make_runnable(executable);
}

// Deletes the folder with everything in it (what cannot be deleted stays) and creates it again.
Result<void> empty_folder(const fs::path& folder) {
    (void)files::remove_all(folder);
    return files::create_dirs(folder);
}

}  // namespace

Result<AppBin> choose_build(const AppManifest& manifest, std::string_view os_name) {
    const auto found = manifest.bin.find(std::string(os_name));
    if (found == manifest.bin.end())
        return fail("{} n'est pas disponible pour cet OS ({}).", manifest.name, os_name);
    return found->second;
}

Result<void> sync_app(Shell& shell, const http::Client& client, const std::string& id,
                      const AppManifest& manifest) {
    auto build = choose_build(manifest, current_platform.os_name);
    if (!build) return std::unexpected(std::move(build.error()));
    // Everything is checked before anything is fetched or touched.
    if (!http::is_https_url(build->url))
        return fail("adresse du build refusée (https absolu requis) : {}", build->url);
    auto exec_path = app_exec_path(id, build->exec);
    if (!exec_path) return std::unexpected(std::move(exec_path.error()));
    auto folder = app_dir(id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto record_path = installed_record_path(id);
    if (!record_path) return std::unexpected(std::move(record_path.error()));

    auto bytes = download_build(shell, client, build->url,
                                fmt::format("Téléchargement de {}…", manifest.name));
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    // The whole build is here: only now does the previous installation go, its record first,
    // so that no failure from here on leaves one.
    if (auto forgotten = files::remove_all(*record_path); !forgotten) return forgotten;
    if (auto emptied = empty_folder(*folder); !emptied) return emptied;
    const auto packing = packing_of(*build);
    auto placed = packing ? unpack(*bytes, *packing, *build->archive, *folder, *exec_path)
                          : write_executable(*bytes, *exec_path);
    if (!placed) return placed;
    return files::write_file_atomic(*record_path,
                                    installed_to_json(Installed{manifest.version, build->exec}));
}

}  // namespace vantora
