#include "apps/app_launch.hpp"

#include <filesystem>
#include <system_error>

#include "apps/app_records.hpp"
#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// Whatever kept the record from being read, the page hears only this.
Result<std::string> read_record_text(std::string_view id) {
    auto record_path = installed_record_path(id);
    auto text = record_path ? files::read_file(*record_path)
                            : Result<std::string>(std::unexpected(record_path.error()));
    if (!text || !is_valid_utf8(*text)) return fail("L'application n'est pas installée.");
    return text;
}

}  // namespace

Result<process::Child> launch_installed_app(std::string_view id) {
    auto text = read_record_text(id);
    if (!text) return std::unexpected(std::move(text.error()));
    auto installed = installed_from_json(*text);
    if (!installed) return std::unexpected(std::move(installed.error()));
    auto exec_path = app_exec_path(id, installed->exec);
    if (!exec_path) return std::unexpected(std::move(exec_path.error()));

    std::error_code error;
    if (!fs::exists(fs::status(*exec_path, error)))
        return fail("Exécutable introuvable : {}", path_text(*exec_path));
    // app_exec_path accepted the id, so app_dir does too.
    auto child = process::start(
        {.program = *exec_path, .args = {}, .working_dir = *app_dir(id), .quiet = false});
    // The system's text alone, beneath the program's name.
    if (!child) return fail("échec du lancement : {}", child.error().chain().back());
    return child;
}

}  // namespace vantora
