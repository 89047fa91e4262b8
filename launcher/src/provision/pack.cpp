#include "provision/pack.hpp"

#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vantora {

std::string PACK_URL(const Endpoints& endpoints) { return join_url(endpoints.web, "/mods/vantora-pack.json"); }

Result<Pack> fetch_pack(const http::Client& client, const std::string& url) {
    // Streamed only to tell an answer that broke off, before or within its body, from one that
    // never came: on_start runs once the server answered.
    bool answered = false;
    std::string body;
    auto response = client.stream(
        http::Request::get(url), [&](std::optional<std::uint64_t>) { answered = true; },
        [&](std::string_view piece) { body.append(piece); });
    if (!response && !answered) return std::unexpected(std::move(response.error()));
    // The client's or the reader's message goes into the text, so the page sees what is wrong
    // with the manifest.
    if (!response) return fail("pack Vantora illisible: {}", response.error().chain_text());
    auto pack = json::read<Pack>(body);
    if (!pack) return fail("pack Vantora illisible: {}", pack.error().chain_text());
    return pack;
}

std::optional<std::string> installed_pack_version() {
    auto text = files::read_file(installed_pack_path());
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto document = json::parse(*text);
    if (!document || document->kind != json::Node::Kind::object) return std::nullopt;
    const json::Node* version = document->find("version");
    if (version == nullptr || version->kind != json::Node::Kind::string) return std::nullopt;
    return version->text;
}

Result<void> write_installed_pack(const Pack& pack) {
    json::Node record = json::Node::object();
    record.members.emplace_back("name", json::Node::from_string(pack.name));
    record.members.emplace_back("version", json::Node::from_string(pack.version));
    return files::write_file_atomic(installed_pack_path(), json::write_sorted(record));
}

}  // namespace vantora
