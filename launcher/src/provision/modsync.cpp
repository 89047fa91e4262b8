#include "provision/modsync.hpp"

#include <set>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/relative_path.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "provision/pack.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PACK_FILES_PREFIX = "mods/";
constexpr std::string_view JAR_SUFFIX = ".jar";

// Fetches one mod and writes it only when its digest is the manifest's.
Result<void> fetch_mod(const http::Client& client, const Mod& mod, const fs::path& target) {
    auto response = http::error_for_status(client.send(http::Request::get(mod.url)));
    if (!response) return std::unexpected(std::move(response.error()));
    if (!digests_match(sha1_hex(response->body), mod.sha1)) {
        return fail("hash invalide pour {} (fichier corrompu)", mod.path);
    }
    if (auto made = files::create_dirs(target.parent_path()); !made) return made;
    return files::write_file_atomic(target, response->body);
}

// Removes the jars at the top of the mods folder that the pack does not list; gives their count.
std::size_t remove_stray_jars(const fs::path& mods, const std::set<std::string, std::less<>>& expected) {
    std::size_t deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(mods, ec);
    if (ec) return 0;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(JAR_SUFFIX) || expected.contains(name)) continue;
        std::error_code entry_ec;
        // Only files go: a folder named like a jar stays, as would a failed file removal.
        if (entry.symlink_status(entry_ec).type() == fs::file_type::directory || entry_ec) continue;
        if (fs::remove(entry.path(), entry_ec) && !entry_ec) ++deleted;
    }
    return deleted;
}

}  // namespace

Result<ModSyncReport> sync_mods(const http::Client& client, const std::string& pack_url,
                                const ProgressFn& progress) {
    if (auto dirs = ensure_data_dirs(); !dirs) return std::unexpected(std::move(dirs.error()));
    const fs::path game = game_dir();

    progress(0, 1, "Récupération du manifeste…");
    auto pack = fetch_pack(client, pack_url);
    if (!pack) return std::unexpected(std::move(pack.error()));

    ModSyncReport report;
    report.pack_version = pack->version;
    report.mod_count = pack->mods.size();
    const std::uint64_t total = pack->mods.size();
    std::set<std::string, std::less<>> expected;
    for (std::uint64_t i = 0; i < total; ++i) {
        const Mod& mod = pack->mods[i];
        if (!is_contained_relative_path(mod.path)) {
            return fail("chemin de mod refusé, hors du dossier du jeu : {}", mod.path);
        }
        const fs::path target = join_relative(game, mod.path);
        // Only a plain "mods/" prefix marks a pack file for the clean-up.
        if (mod.path.starts_with(PACK_FILES_PREFIX)) expected.insert(file_name_str(mod.path));

        const std::string shown = file_name_str(mod.path);
        progress(i, total, fmt::format("Vérification {}", shown));
        std::error_code ec;
        if (fs::exists(fs::status(target, ec)) && file_sha1_matches(target, mod.sha1)) continue;
        progress(i, total, fmt::format("Téléchargement {}", shown));
        if (auto fetched = fetch_mod(client, mod, target); !fetched) return std::unexpected(std::move(fetched.error()));
        ++report.downloaded;
    }

    report.deleted = remove_stray_jars(mods_dir(), expected);
    // The record only serves the update queries; a failed write reads as no pack installed.
    (void)write_installed_pack(*pack);
    progress(total, total, "Mods à jour");
    return report;
}

bool file_sha1_matches(const fs::path& path, std::string_view expected) {
    auto content = files::read_file(path);
    return content && digests_match(sha1_hex(*content), expected);
}

std::string file_name_str(std::string_view path) {
    std::string_view rest = path;
    // Trailing separators and "." components do not name a file.
    for (;;) {
        while (!rest.empty() && is_path_separator(rest.back())) rest.remove_suffix(1);
        if (rest == "." || rest.ends_with("/.") || rest.ends_with("\\.")) {
            rest.remove_suffix(1);
            continue;
        }
        break;
    }
    std::size_t cut = rest.size();
    while (cut > 0 && !is_path_separator(rest[cut - 1])) --cut;
    const std::string_view last = rest.substr(cut);
    if (last.empty() || last == "..") return std::string(path);
    return std::string(last);
}

}  // namespace vantora
