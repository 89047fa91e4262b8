/*
 * Reads and writes the application records through their json::Record descriptions, and turns an
 * application id and an executable name into paths below the applications folder. Every path
 * function starts from app_dir, so an id that is not a plain name is refused before any path is
 * formed. read_installed_app chains the record's path, its text, its decoding and the executable's
 * existence, and answers nothing on any failure.
 */
#include "apps/app_records.hpp"

#include <system_error>

#include "core/data_dir.hpp"
#include "core/relative_path.hpp"
#include "platform/control_characters.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// One component that cannot carry a separator, a drive or a step upwards into the path.
bool is_plain_name(std::string_view id) {
    // ":" is refused too, so a name such as "c:x" cannot carry a Windows drive into the path.
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of("/\\:") == std::string_view::npos && !has_control_character(id);
}

}  // namespace

Result<AppManifest> app_manifest_from_json(std::string_view bytes) {
    return json::read<AppManifest>(bytes);
}

Result<AppBin> app_bin_from_json(std::string_view text) { return json::read<AppBin>(text); }

Result<Installed> installed_from_json(std::string_view text) { return json::read<Installed>(text); }

std::string installed_to_json(const Installed& installed) { return json::to_compact(installed); }

Result<fs::path> app_dir(std::string_view id) {
    if (!is_plain_name(id)) return fail("identifiant d'application refusé : \"{}\"", id);
    return apps_dir() / fs::path(std::string(id));
}

Result<fs::path> installed_record_path(std::string_view id) {
    auto folder = app_dir(id);
    if (!folder) return folder;
    return *folder / INSTALLED_RECORD_NAME;
}

Result<fs::path> app_exec_path(std::string_view id, std::string_view exec) {
    auto folder = app_dir(id);
    if (!folder) return folder;
    if (!is_contained_relative_path(exec))
        return fail("exécutable refusé (hors du dossier de l'application) : \"{}\"", exec);
    return join_relative(*folder, exec);
}

std::optional<std::string> read_installed_app(std::string_view id) {
    auto record_path = installed_record_path(id);
    if (!record_path) return std::nullopt;
    auto text = files::read_file(*record_path);
    // A record that is not valid UTF-8 counts as no installation, like one that cannot be read.
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto installed = installed_from_json(*text);
    if (!installed) return std::nullopt;
    auto exec_path = app_exec_path(id, installed->exec);
    if (!exec_path) return std::nullopt;
    std::error_code error;
    // A status error gives a status whose type is none, which exists() reports as absent, so an
    // executable that cannot be examined reads as not installed.
    if (!fs::exists(fs::status(*exec_path, error))) return std::nullopt;
    return std::move(installed->version);
}

}  // namespace vantora
