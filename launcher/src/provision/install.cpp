/*
 * Installs the game version MC_VERSION with its Fabric loader in a fixed order. The Mojang
 * manifest leads to the version record, which gives the client jar, the libraries allowed for the
 * OS, and the asset index with its objects. Then the Fabric profile gives the main class and
 * further libraries. Every file goes through download_file, which keeps any target already
 * present. Every address read from a document must be https, and every path must be a contained
 * relative path. The classpath is built in download order, with the client jar first.
 */
#include "provision/install.hpp"

#include <map>
#include <optional>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/relative_path.hpp"
#include "platform/files.hpp"
#include "provision/library_rules.hpp"

namespace vantora {

namespace fs = std::filesystem;
using Kind = json::Node::Kind;
using json::lookup;

namespace {

// A null node and a non-string node both give nothing, so a missing field and a wrongly typed one
// are handled alike.
std::optional<std::string> text_of(const json::Node* node) {
    if (node == nullptr || node->kind != Kind::string) return std::nullopt;
    return node->text;
}

// An address taken from a document counts only as an absolute https address.
std::optional<std::string> https_address(const json::Node* node) {
    auto text = text_of(node);
    if (!text || !http::is_https_url(*text)) return std::nullopt;
    return text;
}

const std::vector<json::Node>& items_of(const json::Node* node) {
    static const std::vector<json::Node> none;
    // The static empty vector lets callers loop over a missing or non-array field with no null
    // check, and the returned reference stays valid.
    return node != nullptr && node->kind == Kind::array ? node->items : none;
}

// Only the first entry with the id is considered, even when it has no usable address.
Result<std::string> find_version_url(const json::Node& manifest) {
    for (const json::Node& version : items_of(lookup(manifest, {"versions"}))) {
        if (text_of(lookup(version, {"id"})) != MC_VERSION) continue;
        if (auto url = https_address(lookup(version, {"url"}))) return *url;
        break;
    }
    return fail("version {} introuvable chez Mojang", MC_VERSION);
}

Result<void> install_vanilla_libraries(const http::Client& client, const json::Node& record, Os os,
                                       const ProgressFn& progress, std::vector<fs::path>& classpath) {
    const auto& libraries = items_of(lookup(record, {"libraries"}));
    const std::uint64_t total = libraries.size();
    for (std::uint64_t i = 0; i < total; ++i) {
        const json::Node& library = libraries[i];
        // Skipped libraries still advance i, so the progress shows a position among all listed
        // libraries, not only the downloaded ones.
        if (!rules_allow(library, os)) continue;
        const json::Node* artifact = lookup(library, {"downloads", "artifact"});
        if (artifact == nullptr || artifact->kind != Kind::object) continue;
        // The artifact's own path wins; the Maven coordinate in name is only the fallback.
        std::optional<std::string> relative = text_of(artifact->find("path"));
        if (!relative) {
            if (auto name = text_of(library.find("name"))) relative = maven_path(*name);
        }
        const auto url = https_address(artifact->find("url"));
        // A library lacking a path, an https url or a contained path is left out of the classpath
        // without failing the install.
        if (!relative || !url || !is_contained_relative_path(*relative)) continue;

        const fs::path target = join_relative(libraries_dir(), *relative);
        progress(i, total, "Bibliothèques…");
        if (auto fetched = download_file(client, *url, target); !fetched) return fetched;
        classpath.push_back(target);
    }
    return {};
}

// The asset index id, with "legacy" standing in for a missing or unusable one.
std::string asset_index_id(const json::Node* index) {
    auto id = text_of(index == nullptr ? nullptr : index->find("id"));
    // The check is made on the id plus ".json", the very file name install_assets stores the index
    // under.
    if (!id || !is_contained_relative_path(*id + ".json")) return "legacy";
    return *id;
}

// The directory prefix of an asset object: its hash's first two bytes, whole characters only.
std::optional<std::string> asset_prefix(const std::string& hash) {
    if (hash.size() < 2) return std::nullopt;
    // A third byte that is a UTF-8 continuation would mean the first two bytes split a character,
    // so no prefix is taken.
    if (hash.size() > 2 && (static_cast<unsigned char>(hash[2]) & 0xC0) == 0x80) return std::nullopt;
    std::string prefix = hash.substr(0, 2);
    // For the hash "abcdef" the prefix is "ab" and the object lives at objects/ab/abcdef; the
    // check covers the folder and the file name together.
    if (!is_contained_relative_path(prefix + "/" + hash)) return std::nullopt;
    return prefix;
}

Result<void> install_asset_objects(const http::Client& client, const Endpoints& endpoints,
                                   const json::Node& index, const ProgressFn& progress) {
    const json::Node* objects = lookup(index, {"objects"});
    if (objects == nullptr || objects->kind != Kind::object) return {};
    // Ascending byte order of the names; a repeated name keeps its last value.
    std::map<std::string_view, const json::Node*> sorted;
    // The string_view keys point into the index's own member names, which stay alive for the whole
    // function.
    for (const auto& [name, object] : objects->members) sorted.insert_or_assign(name, &object);

    const std::uint64_t total = sorted.size();
    const fs::path objects_dir = assets_dir() / "objects";
    std::uint64_t i = 0;
    for (const auto& [name, object] : sorted) {
        // position counts every sorted name, skipped ones included, so progress is reported at 0,
        // 50, 100 and so on, and only when that object was not skipped.
        const std::uint64_t position = i++;
        const std::string hash = text_of(lookup(*object, {"hash"})).value_or("");
        const auto prefix = asset_prefix(hash);
        if (!prefix) continue;
        const fs::path target = objects_dir / *prefix / hash;
        const std::string url = join_url(endpoints.mojang_resources, "/" + *prefix + "/" + hash);
        // One failed download ends the whole asset pass; objects already stored stay on disk and
        // are kept on the next run.
        if (auto fetched = download_file(client, url, target); !fetched) return fetched;
        if (position % 50 == 0) progress(position, total, "Ressources (assets)…");
    }
    return {};
}

// Fetches the asset index (kept once stored) and its objects; gives the index id.
Result<std::string> install_assets(const http::Client& client, const Endpoints& endpoints,
                                   const json::Node& record, const ProgressFn& progress) {
    const json::Node* index_ref = lookup(record, {"assetIndex"});
    const std::string id = asset_index_id(index_ref);
    // Unlike a bad id, which falls back to legacy, a missing or non-https url is fatal.
    const auto url = https_address(index_ref == nullptr ? nullptr : lookup(*index_ref, {"url"}));
    if (!url) return fail("assetIndex url manquante");

    const fs::path index_file = assets_dir() / "indexes" / (id + ".json");
    // Because download_file keeps any file already there, a stored index is read from disk, not
    // fetched again.
    if (auto fetched = download_file(client, *url, index_file); !fetched) return std::unexpected(fetched.error());
    auto text = files::read_file(index_file);
    if (!text) return std::unexpected(std::move(text.error()));
    auto index = json::parse(*text);
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto installed = install_asset_objects(client, endpoints, *index, progress); !installed) {
        return std::unexpected(std::move(installed.error()));
    }
    return id;
}

std::string trim_trailing_slashes(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

Result<void> install_fabric_libraries(const http::Client& client, const Endpoints& endpoints,
                                      const json::Node& profile, std::vector<fs::path>& classpath) {
    for (const json::Node& library : items_of(lookup(profile, {"libraries"}))) {
        const auto name = text_of(lookup(library, {"name"}));
        if (!name) continue;
        std::string base = endpoints.fabric_maven;
        // Only a string url counts as the library's own repository; any other kind of value falls
        // back to the configured Fabric Maven.
        if (const json::Node* own = lookup(library, {"url"}); own != nullptr && own->kind == Kind::string) {
            // A repository given by the profile must be https; anything else skips the library.
            if (!http::is_https_url(own->text)) continue;
            base = own->text;
        }
        const auto relative = maven_path(*name);
        if (!relative || !is_contained_relative_path(*relative)) continue;

        const std::string url = trim_trailing_slashes(std::move(base)) + "/" + *relative;
        const fs::path target = join_relative(libraries_dir(), *relative);
        if (auto fetched = download_file(client, url, target); !fetched) {
            return std::unexpected(std::move(fetched.error()).context(fmt::format("lib fabric {}", *name)));
        }
        classpath.push_back(target);
    }
    return {};
}

std::vector<std::string> game_arguments(const std::string& asset_index) {
    // The ${...} placeholders are left unresolved here; only the version and the asset index id
    // are filled in.
    return {"--username",   "${auth_player_name}",  "--version",    std::string(MC_VERSION),
            "--gameDir",    "${game_directory}",    "--assetsDir",  "${assets_root}",
            "--assetIndex", asset_index,            "--uuid",       "${auth_uuid}",
            "--accessToken", "${auth_access_token}", "--userType",  "msa",
            "--versionType", "release"};
}

fs::path client_jar_path() {
    // is_game_installed tests for this same path, so the jar's location and the installed check
    // always agree.
    return versions_dir() / std::string(MC_VERSION) / fmt::format("{}.jar", MC_VERSION);
}

}  // namespace

Result<InstallResult> install_game(const http::Client& client, const Endpoints& endpoints,
                                   const ProgressFn& progress, Os os) {
    // The data folders come first; the client jar's version folder is then created separately.
    if (auto dirs = ensure_data_dirs(); !dirs) return std::unexpected(std::move(dirs.error()));
    InstallResult result;
    result.client_jar = client_jar_path();
    if (auto made = files::create_dirs(result.client_jar.parent_path()); !made) {
        return std::unexpected(std::move(made.error()));
    }

    // Single-step stages report 0 of 1 with a label; the library and asset passes report their own
    // counts.
    progress(0, 1, "Version Mojang…");
    auto manifest = get_json(client, join_url(endpoints.mojang_meta, "/mc/game/version_manifest_v2.json"));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    auto version_url = find_version_url(*manifest);
    if (!version_url) return std::unexpected(std::move(version_url.error()));
    auto record = get_json(client, *version_url);
    if (!record) return std::unexpected(std::move(record.error()));

    const auto client_url = https_address(lookup(*record, {"downloads", "client", "url"}));
    if (!client_url) return fail("client url manquante");
    progress(0, 1, "Client Minecraft…");
    if (auto fetched = download_file(client, *client_url, result.client_jar); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    // The client jar leads the classpath, ahead of the vanilla libraries and then the Fabric ones.
    result.classpath.push_back(result.client_jar);

    if (auto libraries = install_vanilla_libraries(client, *record, os, progress, result.classpath); !libraries) {
        return std::unexpected(std::move(libraries.error()));
    }
    auto asset_index = install_assets(client, endpoints, *record, progress);
    if (!asset_index) return std::unexpected(std::move(asset_index.error()));
    result.asset_index = std::move(*asset_index);

    progress(0, 1, "Loader Fabric…");
    const std::string profile_path =
        fmt::format("/v2/versions/loader/{}/{}/profile/json", MC_VERSION, LOADER_VERSION);
    auto profile = get_json(client, join_url(endpoints.fabric_meta, profile_path));
    if (!profile) return std::unexpected(std::move(profile.error()));
    // A profile without a string mainClass falls back to FABRIC_MAIN_CLASS.
    result.main_class = text_of(lookup(*profile, {"mainClass"})).value_or(std::string(FABRIC_MAIN_CLASS));
    if (auto fabric = install_fabric_libraries(client, endpoints, *profile, result.classpath); !fabric) {
        return std::unexpected(std::move(fabric.error()));
    }

    result.game_args = game_arguments(result.asset_index);
    return result;
}

bool is_game_installed() {
    std::error_code ec;
    // Only the client jar's presence is checked, not its libraries or assets; a status failure is
    // captured in ec and reads as not installed.
    return std::filesystem::exists(std::filesystem::status(client_jar_path(), ec));
}

}  // namespace vantora
