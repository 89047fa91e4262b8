// The two fetches of the installation: a file to disk, and a JSON document into memory.
#include <system_error>

#include "platform/files.hpp"
#include "provision/install.hpp"

namespace vantora {

Result<void> download_file(const http::Client& client, const std::string& url,
                           const std::filesystem::path& target) {
    std::error_code ec;
    // Whatever stands at the target counts as installed; nothing is compared.
    if (std::filesystem::exists(std::filesystem::status(target, ec))) return {};
    if (auto made = files::create_dirs(target.parent_path()); !made) return made;
    auto response = http::error_for_status(client.send(http::Request::get(url)));
    if (!response) return std::unexpected(std::move(response.error()));
    return files::write_file_atomic(target, response->body);
}

Result<json::Node> get_json(const http::Client& client, const std::string& url) {
    auto response = http::error_for_status(client.send(http::Request::get(url)));
    if (!response) return std::unexpected(std::move(response.error()));
    auto document = json::parse(response->body);
    if (!document) {
        return std::unexpected(std::move(document.error()).context(fmt::format("document JSON illisible ({})", url)));
    }
    return document;
}

}  // namespace vantora
