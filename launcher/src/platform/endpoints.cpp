/*
 * Resolves the base address of each outside service. `load_endpoints` returns the defaults unless
 * the environment variable names a file; otherwise it reads that file, parses it as JSON and lets
 * `apply_overrides` replace fields of the defaults. Any failure in reading, parsing or overriding
 * is wrapped in one outer message naming the file. The `bases` table links each key to the field
 * it sets, and `keys` is derived from that table, so the accepted keys, `endpoint_keys` and the
 * unknown-key message always agree.
 */
#include "platform/endpoints.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"

namespace vantora {

namespace {

constexpr const char* override_variable = "VANTORA_ENDPOINTS";

using Base = std::string Endpoints::*;

// Each entry pairs a file key with a pointer to the Endpoints field it replaces, and the entries'
// order is the order keys are listed in. A new field needs an entry here and the count raised.
constexpr std::array<std::pair<std::string_view, Base>, 10> bases{{
    {"web", &Endpoints::web},
    {"mojang_meta", &Endpoints::mojang_meta},
    {"mojang_resources", &Endpoints::mojang_resources},
    {"fabric_meta", &Endpoints::fabric_meta},
    {"fabric_maven", &Endpoints::fabric_maven},
    {"adoptium", &Endpoints::adoptium},
    {"microsoft_login", &Endpoints::microsoft_login},
    {"xbox_user_auth", &Endpoints::xbox_user_auth},
    {"xsts", &Endpoints::xsts},
    {"minecraft_services", &Endpoints::minecraft_services},
}};

// Built at compile time from the table, so `endpoint_keys` can hand out a span over static
// storage.
constexpr std::array<std::string_view, bases.size()> keys = [] {
    std::array<std::string_view, bases.size()> out{};
    for (std::size_t i = 0; i < bases.size(); ++i) out[i] = bases[i].first;
    return out;
}();

bool is_absolute_http_url(std::string_view url) {
    const auto scheme = http::absolute_url_scheme(url);
    return scheme == "http" || scheme == "https";
}

// Gives the keys in table order, for example "web, mojang_meta, mojang_resources, …", for the
// unknown-key message.
std::string known_keys() {
    std::string out;
    for (const auto key : keys) {
        if (!out.empty()) out += ", ";
        out += key;
    }
    return out;
}

// Works on its own copy of the defaults and stops at the first bad member, so the caller gets
// either every override applied or only an error.
Result<Endpoints> apply_overrides(Endpoints endpoints, const json::Node& document) {
    if (document.kind != json::Node::Kind::object)
        return fail("expected a JSON object of base addresses");
    std::vector<std::string_view> seen;
    for (const auto& [key, value] : document.members) {
        const auto base = std::find_if(bases.begin(), bases.end(),
                                       [&](const auto& entry) { return entry.first == key; });
        if (base == bases.end())
            return fail("unknown key `{}` (known keys: {})", key, known_keys());
        // A key already applied fails here, so a repeated key is an error rather than the later
        // value silently winning.
        if (std::find(seen.begin(), seen.end(), base->first) != seen.end())
            return fail("key `{}` given twice", key);
        seen.push_back(base->first);
        if (value.kind != json::Node::Kind::string || !is_absolute_http_url(value.text))
            return fail("key `{}`: {} is not an absolute http(s) URL", key,
                        json::write_compact(value));
        // Writes through the member pointer taken from the table entry that matched.
        endpoints.*(base->second) = value.text;
    }
    return endpoints;
}

}  // namespace

Endpoints Endpoints::defaults() {
    return {
        .web = "https://vantora.net",
        .mojang_meta = "https://piston-meta.mojang.com",
        .mojang_resources = "https://resources.download.minecraft.net",
        .fabric_meta = "https://meta.fabricmc.net",
        .fabric_maven = "https://maven.fabricmc.net",
        .adoptium = "https://api.adoptium.net",
        .microsoft_login = "https://login.live.com",
        .xbox_user_auth = "https://user.auth.xboxlive.com",
        .xsts = "https://xsts.auth.xboxlive.com",
        .minecraft_services = "https://api.minecraftservices.com",
    };
}

std::span<const std::string_view> endpoint_keys() { return keys; }

Result<Endpoints> load_endpoints() {
    const char* path = std::getenv(override_variable);
    if (!path || !*path) return Endpoints::defaults();
    const std::string context = fmt::format("invalid endpoints file {}", path);
    auto text = files::read_file(path);
    // Read, parse and override failures all get the same outer message naming the path.
    if (!text) return std::unexpected(std::move(text.error()).context(context));
    auto document = json::parse(*text);
    if (!document) return std::unexpected(std::move(document.error()).context(context));
    return with_context(apply_overrides(Endpoints::defaults(), *document), context);
}

std::string join_url(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) return std::string(base);
    return fmt::format("{}/{}", base, path);
}

}  // namespace vantora
