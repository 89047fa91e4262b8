#include "provision/java.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/path_text.hpp"
#include "platform/archive.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "provision/java_checksum.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

const std::string download_label = fmt::format("Téléchargement de Java {}…", JAVA_FEATURE_RELEASE);
const std::string install_label = "Installation de Java…";

// The announced length sizes the buffer up front; a run time is far below this, so a larger
// announcement only means the buffer grows as pieces arrive.
constexpr std::uint64_t max_reserved_bytes = std::uint64_t{512} << 20;

// The runtime folder's own Java, when one is there and runs.
std::optional<std::string> working_unpacked_java(const PlatformTable& platform) {
    const auto found = find_java_exe(runtime_dir(), 0, platform);
    if (!found) return std::nullopt;
    std::string path = path_text(*found);
    if (!java_works(path)) return std::nullopt;
    return path;
}

// Receives the archive into memory, one progress call per piece.
Result<std::string> download_runtime(const http::Client& client, const std::string& url,
                                     const ProgressFn& progress) {
    std::string archive;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    bool out_of_memory = false;
    auto on_start = [&](std::optional<std::uint64_t> announced) {
        total = announced.value_or(0);
        try {
            archive.reserve(
                static_cast<std::size_t>(std::clamp<std::uint64_t>(total, 1, max_reserved_bytes)));
        } catch (const std::bad_alloc&) {
            // Not fatal: the buffer grows with the pieces instead.
        }
    };
    auto on_chunk = [&](std::string_view piece) {
        if (out_of_memory) return;
        try {
            archive.append(piece);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            return;
        }
        received += piece.size();
        progress(received, total, download_label);
    };
    auto response =
        http::error_for_status(client.stream(http::Request::get(url), on_start, on_chunk));
    if (!response) return std::unexpected(std::move(response.error()));
    if (out_of_memory)
        return fail("mémoire insuffisante pour recevoir Java ({} octets reçus)", received);
    progress(total, total, install_label);
    return archive;
}

// True when the path, every link followed, is `resolved_folder` or lies below it.
bool resolves_inside(const fs::path& path, const fs::path& resolved_folder) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error) return false;
    return std::mismatch(resolved_folder.begin(), resolved_folder.end(), resolved.begin(),
                         resolved.end())
               .first == resolved_folder.end();
}

// find_java_exe below the folder that `resolved_folder` names: links are followed only where
// they stay inside it, so an unpacked link can never make the search run a program from
// elsewhere.
std::optional<fs::path> search_java_exe(const fs::path& folder, std::uint8_t depth,
                                        const fs::path& resolved_folder,
                                        const PlatformTable& platform) {
    if (depth > JAVA_SEARCH_DEPTH) return std::nullopt;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) return std::nullopt;
        const fs::path path = listing->path();
        std::error_code type_error;
        if (fs::is_directory(path, type_error)) {
            if (!resolves_inside(path, resolved_folder)) continue;
            if (auto found = search_java_exe(path, static_cast<std::uint8_t>(depth + 1),
                                             resolved_folder, platform))
                return found;
            continue;
        }
        if (path.filename() == platform.java_exe && folder.filename() == "bin" &&
            resolves_inside(path, resolved_folder))
            return path;
    }
    return std::nullopt;
}

// Moves each top entry of `unpacked` into `runtime`. An entry of the same name already there is
// first set aside in `replaced`, so that at every moment the runtime folder holds either the
// old entry or the new one, whole, and never a tree half removed.
Result<void> move_into_runtime(const fs::path& unpacked, const fs::path& runtime,
                               const fs::path& replaced) {
    std::error_code error;
    fs::directory_iterator listing(unpacked, error);
    for (const fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
        const fs::path name = listing->path().filename();
        const fs::path target = runtime / name;
        std::error_code status_error;
        if (fs::exists(fs::symlink_status(target, status_error))) {
            if (auto created = files::create_dirs(replaced); !created) return created;
            if (auto aside = files::rename(target, replaced / name); !aside) return aside;
        }
        if (auto moved = files::rename(listing->path(), target); !moved) return moved;
    }
    if (error) return fail("dossier {} illisible : {}", unpacked.string(), error.message());
    return {};
}

// The archive is unpacked into a folder of its own, out of the search's reach, and joins the
// runtime folder only once it is written whole: an unpack cut short (a full disk, an entry
// refused late, the launcher closed) leaves nothing that the next play would take for a run
// time, and the next download clears what it left.
Result<void> install_runtime(std::string_view archive, const fs::path& runtime) {
    const fs::path staging = runtime_unpacking_dir();
    const fs::path unpacked = staging / "archive";
    if (auto cleared = files::remove_all(staging); !cleared) return cleared;
    auto installed = extract_zip(archive, unpacked);
    if (installed) installed = move_into_runtime(unpacked, runtime, staging / "replaced");
    // What stays behind is never read again; a folder that will not go is cleared next time.
    (void)files::remove_all(staging);
    return installed;
}

}  // namespace

std::string java_download_url(const Endpoints& endpoints, const PlatformTable& platform) {
    return join_url(
        endpoints.adoptium,
        fmt::format("/v3/binary/latest/{}/ga/{}/{}/jre/hotspot/normal/eclipse",
                    JAVA_FEATURE_RELEASE, platform.java_download_os, platform.java_download_arch));
}

Result<std::string> ensure_java(const http::Client& client, const Endpoints& endpoints,
                                const Config& config, const ProgressFn& progress,
                                const PlatformTable& platform) {
    if (config.java_path && java_works(*config.java_path)) return *config.java_path;
    if (auto unpacked = working_unpacked_java(platform)) return *unpacked;

    const fs::path runtime = runtime_dir();
    if (auto created = files::create_dirs(runtime); !created)
        return std::unexpected(std::move(created.error()));
    progress(0, 0, download_label);
    // Downloaded code is run only when it is the build Adoptium describes.
    auto checksum = fetch_java_checksum(client, java_assets_url(endpoints, platform));
    if (!checksum) return std::unexpected(std::move(checksum.error()));
    auto archive = download_runtime(client, java_download_url(endpoints, platform), progress);
    if (!archive) return std::unexpected(std::move(archive.error()));
    if (!digests_match(sha256_hex(*archive), *checksum))
        return fail("Java téléchargé mais corrompu (somme de contrôle SHA-256 différente)");
    if (auto installed = install_runtime(*archive, runtime); !installed)
        return std::unexpected(std::move(installed.error()));

    const auto found = find_java_exe(runtime, 0, platform);
    if (!found) return fail("Java téléchargé mais binaire introuvable");
    std::string path = path_text(*found);
    if (!java_works(path)) return fail("Java téléchargé mais non exécutable");
    return path;
}

bool java_works(const std::string& path) {
    process::Spec probe;
    probe.program = path;
    probe.args = {"-version"};
    probe.quiet = true;
    const auto status = process::run_to_completion(probe);
    return status && *status == 0;
}

std::optional<fs::path> find_java_exe(const fs::path& folder, std::uint8_t depth,
                                      const PlatformTable& platform) {
    std::error_code error;
    const fs::path resolved_folder = fs::canonical(folder, error);
    if (error) return std::nullopt;
    return search_java_exe(folder, depth, resolved_folder, platform);
}

Result<void> extract_zip(std::string_view bytes, const fs::path& folder) {
    return archive::extract_all(bytes, folder);
}

}  // namespace vantora
