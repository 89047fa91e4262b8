#include "provision/java.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <vector>

#include "core/data_dir.hpp"
#include "core/path_text.hpp"
#include "platform/archive.hpp"
#include "platform/digest.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "provision/java_checksum.hpp"
#include "provision/java_install.hpp"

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

// The configured Java, else the runtime folder's own, when it runs.
std::optional<std::string> working_java(const Config& config, const PlatformTable& platform) {
    if (config.java_path && java_works(*config.java_path)) return *config.java_path;
    return working_unpacked_java(platform);
}

// Clears what stopped installs left in the staging folders, but only while no launcher installs:
// a lock that another holds leaves everything as it is, for a later play, so that a play whose
// Java works never waits for an install. Without a staging folder nothing is locked, so no lock
// file is made.
void clear_stopped_installs() {
    const fs::path runtime = runtime_dir();
    if (!staging_exists(runtime)) return;
    // In the install's order.
    const auto installing = files::try_lock_exclusive(runtime_lock_path());
    if (!installing || !*installing) return;
    const auto installing_here = files::try_lock_exclusive(runtime / RUNTIME_LOCK_NAME);
    if (!installing_here || !*installing_here) return;
    clear_staging(runtime);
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

bool lies_within(const fs::path& resolved, const fs::path& resolved_folder) {
    return std::mismatch(resolved_folder.begin(), resolved_folder.end(), resolved.begin(),
                         resolved.end())
               .first == resolved_folder.end();
}

// True when the path, every link followed, is `resolved_folder` or lies below it, and not in
// its staging folder: what an install is unpacking there, or a stopped one left, is no run time.
bool resolves_inside(const fs::path& path, const fs::path& resolved_folder) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error) return false;
    return lies_within(resolved, resolved_folder) &&
           !lies_within(resolved, resolved_folder / RUNTIME_STAGING_NAME);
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

// The first Java executable in the entries just moved into the runtime folder, in their order:
// an older tree listed before them (broken, or left half unpacked by an earlier build) is never
// taken for the download.
std::optional<fs::path> find_installed_java_exe(const fs::path& runtime,
                                                const std::vector<fs::path>& installed,
                                                const PlatformTable& platform) {
    std::error_code error;
    const fs::path resolved_runtime = fs::canonical(runtime, error);
    if (error) return std::nullopt;
    for (const auto& entry : installed) {
        std::error_code type_error;
        if (!fs::is_directory(entry, type_error) || !resolves_inside(entry, resolved_runtime))
            continue;
        if (auto found = search_java_exe(entry, 1, resolved_runtime, platform)) return found;
    }
    return std::nullopt;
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
    if (auto java = working_java(config, platform)) {
        clear_stopped_installs();
        return *java;
    }

    const fs::path runtime = runtime_dir();
    if (auto created = files::create_dirs(runtime); !created)
        return std::unexpected(std::move(created.error()));
    // Another launcher on this data folder may be installing one: wait for it and take its run
    // time rather than unpack a second one over it.
    const auto installing = files::lock_exclusive(runtime_lock_path());
    if (!installing) return std::unexpected(installing.error());
    // And so may a launcher of another data folder whose runtime folder is this one's real
    // place: that lock is reached through the folder itself.
    const auto installing_here = files::lock_exclusive(runtime / RUNTIME_LOCK_NAME);
    if (!installing_here) return std::unexpected(installing_here.error());
    if (auto unpacked = working_unpacked_java(platform)) return *unpacked;
    progress(0, 0, download_label);
    // Downloaded code is run only when it is the build Adoptium describes.
    auto checksum = fetch_java_checksum(client, java_assets_url(endpoints, platform));
    if (!checksum) return std::unexpected(std::move(checksum.error()));
    auto archive = download_runtime(client, java_download_url(endpoints, platform), progress);
    if (!archive) return std::unexpected(std::move(archive.error()));
    if (!digests_match(sha256_hex(*archive), *checksum))
        return fail("Java téléchargé mais corrompu (somme de contrôle SHA-256 différente)");
    const auto installed = install_runtime(*archive, runtime);
    if (!installed) return std::unexpected(installed.error());

    const auto found = find_installed_java_exe(runtime, *installed, platform);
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

Result<void> extract_zip(std::string_view bytes, const fs::path& folder,
                         std::span<const std::string> reserved) {
    return archive::extract_all(bytes, folder, reserved);
}

}  // namespace vantora
