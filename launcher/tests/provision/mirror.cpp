#include "provision/mirror.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "platform/digest.hpp"
#include "provision/library_rules.hpp"

namespace vantora::testing::provision {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view HTTPS = "https://";

// The body is the compact dump of the document taken at call time, not a live view of it.
Reply json_reply(const ordered_json& document) { return reply(200, document.dump()); }

Reply file_reply(std::string bytes) { return reply(200, std::move(bytes), "application/octet-stream"); }

// The server path of an address on the test server, or none.
std::optional<std::string> server_path(const TestServer& server, const ordered_json& url) {
    // value("url", ordered_json()) yields null when the key is missing, which lands here and gives
    // none.
    if (!url.is_string()) return std::nullopt;
    const std::string text = url.get<std::string>();
    const std::string base = server.base_url();
    // Requiring base plus "/" rejects addresses that only share the base as a text prefix; the
    // result keeps the leading slash, so base + "/a/b" gives "/a/b".
    if (!text.starts_with(base + "/")) return std::nullopt;
    return text.substr(base.size());
}

}  // namespace

Endpoints server_endpoints(const TestServer& server) {
    const std::string base = server.base_url();
    // All ten endpoint fields are the same server root, so services are told apart by route path
    // alone.
    return Endpoints{base, base, base, base, base, base, base, base, base, base};
}

http::Client test_client() {
    auto client = http::Client::build();
    // A build failure throws with the whole error chain, which fails the test's setup rather than
    // a later assertion.
    if (!client) throw std::runtime_error("http client: " + client.error().chain_text());
    return *client;
}

ordered_json real_document(std::string_view file_name) {
    // VANTORA_REAL_METADATA_DIR is a compile-time macro; ordered_json::parse throws on invalid
    // JSON, so a broken fixture fails loudly.
    const std::string path = fmt::format("{}/{}", VANTORA_REAL_METADATA_DIR, file_name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::stringstream text;
    text << in.rdbuf();
    return ordered_json::parse(text.str());
}

void point_at_server(ordered_json& document, const TestServer& server) {
    if (document.is_string()) {
        const std::string text = document.get<std::string>();
        if (text.starts_with(HTTPS)) document = server.url("/" + text.substr(HTTPS.size()));
    } else if (document.is_structured()) {
        for (auto& item : document) point_at_server(item, server);
    }
}

// Deterministic per seed: the same seed always gives the same bytes, and embedding the seed and
// its SHA-1 makes different seeds give different content and digests.
std::string stand_in_bytes(std::string_view seed) {
    return fmt::format("PK\x03\x04 stand-in for {} ({})", seed, sha1_hex(seed));
}

// Holds a reference to the server, so the TestServer must outlive the GameMirror.
struct GameMirror::Impl {
    TestServer& server;
    ordered_json manifest;
    ordered_json record;
    ordered_json index;
    ordered_json profile;
};

// The steps run in order: the library renames and url removal happen first, and point_at_server
// then rewrites whatever addresses remain.
GameMirror::GameMirror(TestServer& server) : impl_(std::make_unique<Impl>(Impl{server, {}, {}, {}, {}})) {
    impl_->manifest = real_document("version_manifest_v2.json");
    impl_->record = real_document("26.1.2.json");
    impl_->profile = real_document("fabric-loader-0.16.10-1.21.4.profile.json");
    // The 1.21.4 fixture is relabeled to inherit from the 26.1.2 record that the mirror also
    // serves.
    impl_->profile["inheritsFrom"] = "26.1.2";
    impl_->profile["id"] = "fabric-loader-0.19.3-26.1.2";
    auto& libraries = impl_->profile["libraries"];
    for (auto& library : libraries) {
        // get<std::string>() throws if a library has no string "name", so the fixture must name
        // every library.
        std::string name = library["name"].get<std::string>();
        if (name.starts_with("net.fabricmc:intermediary:")) library["name"] = "net.fabricmc:intermediary:26.1.2";
        if (name.starts_with("net.fabricmc:fabric-loader:")) library["name"] = "net.fabricmc:fabric-loader:0.19.3";
    }
    // Drops "url" from the last two libraries, or from every library if there are fewer than two;
    // with 5 libraries, i runs over 3 and 4. serve() resolves url-less libraries against the
    // server root.
    for (std::size_t i = libraries.size() >= 2 ? libraries.size() - 2 : 0; i < libraries.size(); ++i) {
        libraries[i].erase("url");
    }
    point_at_server(impl_->manifest, server);
    point_at_server(impl_->record, server);
    point_at_server(impl_->profile, server);
    // The index starts empty; generate_assets(30) fills its "objects" member with 30 entries.
    impl_->index = ordered_json::object();
    generate_assets(30);
}

GameMirror::~GameMirror() = default;

ordered_json& GameMirror::version_manifest() { return impl_->manifest; }
ordered_json& GameMirror::version_record() { return impl_->record; }
ordered_json& GameMirror::asset_index() { return impl_->index; }
ordered_json& GameMirror::fabric_profile() { return impl_->profile; }

// Replaces the whole "objects" member, dropping earlier entries. Each hash and size describe
// stand_in_bytes(name), which are the bytes serve() routes under that hash.
void GameMirror::generate_assets(std::size_t count) {
    ordered_json objects = ordered_json::object();
    for (std::size_t i = 0; i < count; ++i) {
        // Zero padding makes i = 7 give "generated/00007", so insertion order and name order agree
        // up to 99999.
        const std::string name = fmt::format("generated/{:05}", i);
        const std::string content = stand_in_bytes(name);
        objects[name] = {{"hash", sha1_hex(content)}, {"size", content.size()}};
    }
    impl_->index["objects"] = std::move(objects);
}

std::string GameMirror::manifest_path() { return "/mc/game/version_manifest_v2.json"; }

std::string GameMirror::fabric_profile_path() { return "/v2/versions/loader/26.1.2/0.19.3/profile/json"; }

// Returns the first matching manifest entry whose url is on this server; "/no-version-record" is
// the fallback when none matches.
std::string GameMirror::version_record_path() const {
    for (const auto& version : impl_->manifest["versions"]) {
        if (version.value("id", "") != "26.1.2") continue;
        if (auto path = server_path(impl_->server, version.value("url", ordered_json()))) return *path;
    }
    return "/no-version-record";
}

// Routes every manifest entry with id 26.1.2, where version_record_path() returns only the first.
// Addresses that are not on this server are skipped without error.
void GameMirror::serve() {
    TestServer& server = impl_->server;
    server.route(manifest_path(), json_reply(impl_->manifest));
    for (const auto& version : impl_->manifest["versions"]) {
        if (version.value("id", "") != "26.1.2") continue;
        if (auto path = server_path(server, version.value("url", ordered_json()))) {
            server.route(*path, json_reply(impl_->record));
        }
    }

    const ordered_json& record = impl_->record;
    // Each file body is built from its own route path, so every served file has distinct content.
    auto serve_file = [&](const ordered_json& url) {
        if (auto path = server_path(server, url)) server.route(*path, file_reply(stand_in_bytes(*path)));
    };
    if (record.contains("downloads") && record["downloads"].contains("client")) {
        serve_file(record["downloads"]["client"].value("url", ordered_json()));
    }
    // value() with an array default avoids a throw when "libraries" is missing; entries that are
    // not objects are skipped.
    for (const auto& library : record.value("libraries", ordered_json::array())) {
        if (!library.is_object() || !library.contains("downloads")) continue;
        const auto& downloads = library["downloads"];
        if (downloads.contains("artifact") && downloads["artifact"].is_object()) {
            serve_file(downloads["artifact"].value("url", ordered_json()));
        }
    }
    if (record.contains("assetIndex") && record["assetIndex"].is_object()) {
        if (auto path = server_path(server, record["assetIndex"].value("url", ordered_json()))) {
            server.route(*path, json_reply(impl_->index));
        }
    }
    if (impl_->index.contains("objects") && impl_->index["objects"].is_object()) {
        for (const auto& [name, object] : impl_->index["objects"].items()) {
            if (!object.is_object() || !object.contains("hash") || !object["hash"].is_string()) continue;
            const std::string hash = object["hash"].get<std::string>();
            // A hash shorter than two characters cannot give the two-character folder, so it is
            // skipped. Objects sit at the server root as "/<first two>/<hash>", relying on
            // server_endpoints pointing the asset base there.
            if (hash.size() < 2) continue;
            // The body is built from the object's name, matching the digest generate_assets
            // stored, unless a test edited the index.
            server.route("/" + hash.substr(0, 2) + "/" + hash, file_reply(stand_in_bytes(name)));
        }
    }

    server.route(fabric_profile_path(), json_reply(impl_->profile));
    for (const auto& library : impl_->profile.value("libraries", ordered_json::array())) {
        if (!library.is_object() || !library.contains("name") || !library["name"].is_string()) continue;
        // maven_path gives none for names it cannot map, and those libraries get no route.
        const auto relative = maven_path(library["name"].get<std::string>());
        if (!relative) continue;
        std::string base = server.base_url();
        if (library.contains("url")) {
            auto own = server_path(server, library["url"]);
            // A library whose own url is not on this server is skipped, not served from the root.
            if (!own) continue;
            base = server.base_url() + *own;
        }
        while (!base.empty() && base.back() == '/') base.pop_back();
        // The round trip through server_path turns the joined address back into a route path on
        // this server.
        if (auto path = server_path(server, base + "/" + *relative)) {
            server.route(*path, file_reply(stand_in_bytes(*path)));
        }
    }
}

// Each file is served at /pack-files/<index>, and the manifest lists path, sha1, url and size. A
// given sha1 overrides the computed one, so a wrong digest can be announced while the content is
// unchanged. A second call routes the same paths again.
void serve_pack(TestServer& server, const std::string& name, const std::string& version,
                const std::vector<PackFile>& files) {
    ordered_json mods = ordered_json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PackFile& file = files[i];
        const std::string path = fmt::format("/pack-files/{}", i);
        server.route(path, file_reply(file.content));
        mods.push_back({{"path", file.path},
                        {"sha1", file.sha1.value_or(sha1_hex(file.content))},
                        {"url", server.url(path)},
                        {"size", file.content.size()}});
    }
    server.route("/mods/vantora-pack.json",
                 json_reply(ordered_json{{"name", name}, {"version", version}, {"mods", std::move(mods)}}));
}

// Paths run mods/mod-000.jar, mods/mod-001.jar and so on; no sha1 is given, so serve_pack
// announces the content's real digest.
std::vector<PackFile> generated_mods(std::size_t count) {
    std::vector<PackFile> mods;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = fmt::format("mods/mod-{:03}.jar", i);
        mods.push_back({path, stand_in_bytes(path)});
    }
    return mods;
}

}  // namespace vantora::testing::provision
