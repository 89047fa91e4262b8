/*
 * Builds Adoptium's assets query for this platform and reads, from its answer, the published
 * SHA-256 digest that ensure_java compares with the downloaded archive before unpacking it.
 */
#include "provision/java_checksum.hpp"

#include <fmt/format.h>

#include "platform/json_record.hpp"
#include "provision/java.hpp"

namespace vantora {

std::string java_assets_url(const Endpoints& endpoints, const PlatformTable& platform) {
    return join_url(
        endpoints.adoptium,
        fmt::format("/v3/assets/latest/{}/hotspot?architecture={}&heap_size=normal&image_type=jre"
                    "&os={}&vendor=eclipse",
                    JAVA_FEATURE_RELEASE, platform.java_download_arch, platform.java_download_os));
}

Result<std::string> fetch_java_checksum(const http::Client& client, const std::string& url) {
    auto text = http::get_text(client, url);
    if (!text) return std::unexpected(std::move(text.error()));
    auto document = json::parse(*text);
    if (!document)
        return std::unexpected(
            std::move(document.error()).context("description de Java illisible"));
    const json::Node* checksum = nullptr;
    // Only the first release is read. A document that is not an array, or an empty array, leaves
    // the pointer null and so fails below.
    if (document->kind == json::Node::Kind::array && !document->items.empty())
        checksum = json::lookup(document->items.front(), {"binary", "package", "checksum"});
    // 64 characters is the hex length of a SHA-256 digest (32 bytes). Only the length is checked
    // here, not that each character is a hex digit.
    if (!checksum || checksum->kind != json::Node::Kind::string || checksum->text.size() != 64)
        return fail("somme de contrôle de Java introuvable");
    return checksum->text;
}

}  // namespace vantora
