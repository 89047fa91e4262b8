/*
 * These tests check how load_endpoints reads VANTORA_ENDPOINTS. When it is unset or empty, the
 * result equals Endpoints::defaults(). Otherwise it names a JSON file whose object replaces only
 * the bases it names, by key. A bad key, value, duplicate, non-object document, unreadable file or
 * malformed file is refused. The outermost message names the file and the next one gives the
 * cause. join_url is checked to leave exactly one slash between base and path.
 */
#include "platform/endpoints.hpp"

#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"

namespace vantora {
namespace {

using testing::Sandbox;
using testing::ScopedEnv;

// The fields are listed in the order of endpoint_keys(). EveryKeyCanBeReplaced compares against
// that order, and the size check below catches a field missing from this list.
std::vector<std::string> all_bases(const Endpoints& e) {
    return {e.web,      e.mojang_meta,     e.mojang_resources, e.fabric_meta, e.fabric_maven,
            e.adoptium, e.microsoft_login, e.xbox_user_auth,   e.xsts,        e.minecraft_services};
}

TEST(Endpoints, WithoutOverrideTheRealHttpsServicesAreUsed) {
    // An absent variable and an empty value both mean no override.
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScopedEnv variable("VANTORA_ENDPOINTS", unset);
        auto endpoints = load_endpoints();
        ASSERT_TRUE(endpoints) << endpoints.error().chain_text();
        EXPECT_EQ(all_bases(*endpoints), all_bases(Endpoints::defaults()));
    }
    for (const auto& base : all_bases(Endpoints::defaults())) {
        // Every default is https with no trailing slash, so join_url never meets a doubled slash
        // there.
        EXPECT_TRUE(http::is_https_url(base)) << base;
        EXPECT_FALSE(base.ends_with('/')) << base;
    }
    EXPECT_EQ(endpoint_keys().size(), all_bases(Endpoints::defaults()).size());
}

class EndpointsFile : public ::testing::Test {
  protected:
    // The variable holds the file's path only while this ScopedEnv lives, that is, for this one
    // call.
    Result<Endpoints> load(const std::string& content) {
        const auto path = sandbox.write("endpoints.json", content);
        ScopedEnv variable("VANTORA_ENDPOINTS", path.string());
        return load_endpoints();
    }
    std::string file() const { return (sandbox.root() / "endpoints.json").string(); }

    Sandbox sandbox;
};

TEST_F(EndpointsFile, NamedKeysReplaceTheirBasesOnly) {
    auto endpoints =
        load(R"({"web": "http://127.0.0.1:8080", "xsts": "https://mirror.example/xsts/"})");
    ASSERT_TRUE(endpoints) << endpoints.error().chain_text();
    Endpoints expected = Endpoints::defaults();
    expected.web = "http://127.0.0.1:8080";
    expected.xsts = "https://mirror.example/xsts/";
    EXPECT_EQ(all_bases(*endpoints), all_bases(expected));
}

TEST_F(EndpointsFile, EveryKeyCanBeReplaced) {
    std::string document = "{";
    for (const auto key : endpoint_keys()) {
        if (document.size() > 1) document += ',';
        document += fmt::format(R"("{}": "https://127.0.0.1:9/{}")", key, key);
    }
    document += "}";
    auto endpoints = load(document);
    ASSERT_TRUE(endpoints) << endpoints.error().chain_text();
    std::vector<std::string> expected;
    for (const auto key : endpoint_keys())
        expected.push_back(fmt::format("https://127.0.0.1:9/{}", key));
    EXPECT_EQ(all_bases(*endpoints), expected);
}

TEST_F(EndpointsFile, BadContentIsRefusedNamingFileAndKey) {
    struct Case {
        const char* content;
        std::string cause;  // the message under "invalid endpoints file <path>"
    };
    // A value must be a string holding an absolute http(s) URL. A non-string value is shown as its
    // JSON text, such as 8080 or null.
    const std::vector<Case> cases = {
        {R"({"webb": "https://a.example"})", "unknown key `webb`"},
        {R"({"mojang_meta": "/relative/path"})",
         R"(key `mojang_meta`: "/relative/path" is not an absolute http(s) URL)"},
        {R"({"adoptium": "api.adoptium.net"})",
         R"(key `adoptium`: "api.adoptium.net" is not an absolute http(s) URL)"},
        {R"({"fabric_maven": "ftp://maven.example"})",
         R"(key `fabric_maven`: "ftp://maven.example" is not an absolute http(s) URL)"},
        {R"({"web": 8080})", "key `web`: 8080 is not an absolute http(s) URL"},
        {R"({"web": null})", "key `web`: null is not an absolute http(s) URL"},
        {R"({"web": "https://a.example", "web": "https://b.example"})", "key `web` given twice"},
        {R"(["https://a.example"])", "expected a JSON object of base addresses"},
        {R"("https://a.example")", "expected a JSON object of base addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto endpoints = load(c.content);
        ASSERT_FALSE(endpoints);
        EXPECT_EQ(endpoints.error().outermost(), "invalid endpoints file " + file());
        // The cause is the second message in the chain. starts_with lets further detail follow it.
        ASSERT_GE(endpoints.error().chain().size(), 2u);
        EXPECT_TRUE(endpoints.error().chain()[1].starts_with(c.cause))
            << endpoints.error().chain_text();
    }
}

TEST_F(EndpointsFile, UnreadableOrMalformedFileIsRefused) {
    // These are an empty document, an unclosed object, and text after a complete object.
    for (const char* content : {"", "{", R"({"web": "https://a.example"} trailing)"}) {
        SCOPED_TRACE(content);
        auto endpoints = load(content);
        ASSERT_FALSE(endpoints);
        EXPECT_EQ(endpoints.error().outermost(), "invalid endpoints file " + file());
        EXPECT_GE(endpoints.error().chain().size(), 2u);
    }

    // No file is written here, so the variable points at a path that does not exist.
    const std::string missing = (sandbox.root() / "absent.json").string();
    ScopedEnv variable("VANTORA_ENDPOINTS", missing);
    auto endpoints = load_endpoints();
    ASSERT_FALSE(endpoints);
    EXPECT_EQ(endpoints.error().outermost(), "invalid endpoints file " + missing);
    EXPECT_GE(endpoints.error().chain().size(), 2u) << "the file system's reason is kept";
}

TEST(JoinUrl, OneSlashBetweenBaseAndPath) {
    struct Case {
        std::string_view base, path, joined;
    };
    // A missing slash is added and a doubled one dropped. An empty path leaves the base unchanged,
    // and slashes after the query are kept.
    const std::vector<Case> cases = {
        {"https://host", "/a/b", "https://host/a/b"},
        {"https://host/", "/a/b", "https://host/a/b"},
        {"https://host", "a/b", "https://host/a/b"},
        {"https://host/mirror/", "/v1/x.json", "https://host/mirror/v1/x.json"},
        {"https://host", "", "https://host"},
        {"https://host", "/a?q=1/2", "https://host/a?q=1/2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_url(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

}  // namespace
}  // namespace vantora
