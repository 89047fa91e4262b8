#include "platform/http_redirect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantora::http::detail {
namespace {

TEST(OriginOf, NamesSchemeHostAndPortInOneForm) {
    struct Case {
        std::string url;
        std::optional<std::string> origin;
    };
    const std::vector<Case> cases = {
        {"https://piston-data.mojang.com/v1/objects/x", "https://piston-data.mojang.com:443"},
        {"HTTPS://Maven.FabricMC.net:443/net/", "https://maven.fabricmc.net:443"},
        {"http://127.0.0.1:8080/list?x=1", "http://127.0.0.1:8080"},
        {"http://127.0.0.1/list", "http://127.0.0.1:80"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"/relative", std::nullopt},
        {std::string("https://host/\0tail", 17), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Scheme and host come out lower-case, and a missing port is filled in: 80 for http, 443
        // for https. A relative path, or a NUL byte inside the text, gives no origin at all.
        EXPECT_EQ(origin_of(c.url), c.origin);
    }
}

TEST(RedirectTarget, ResolvesTheLocationAgainstTheAddressThatGaveIt) {
    const std::string from = "https://mirror.example/a/b/file.jar?v=1";
    struct Case {
        std::string location;
        std::optional<std::string> target;  // none: refused
    };
    const std::vector<Case> cases = {
        {"https://cdn.example/x.jar", "https://cdn.example/x.jar"},
        {"/root.jar", "https://mirror.example/root.jar"},
        {"other.jar", "https://mirror.example/a/b/other.jar"},
        {"../up.jar?x=2", "https://mirror.example/a/up.jar?x=2"},
        {"//cdn.example/y", "https://cdn.example/y"},
        {"/with space/é.jar", "https://mirror.example/with%20space/%c3%a9.jar"},
        {"http://plain.example/z", "http://plain.example/z"},
        {"ftp://files.example/z", "ftp://files.example/z"},
        {"/bad\x01name", std::nullopt},
        {std::string("/nul\0name", 9), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        // "other.jar" replaces the last segment, giving a/b/other.jar, and "../up.jar" climbs to
        // a/up.jar. The query of the sending address is dropped. Spaces and non-ASCII bytes come
        // out percent-encoded in lower-case hex. Plain http and ftp targets still resolve here,
        // because only next_hop refuses them.
        const auto target = redirect_target(from, c.location);
        if (c.target) {
            ASSERT_TRUE(target) << target.error().chain_text();
            EXPECT_EQ(*target, *c.target);
        } else {
            ASSERT_FALSE(target) << *target;
            EXPECT_TRUE(target.error().chain_text().starts_with(
                "the redirect target URL could not be parsed ("));
        }
    }
}

TEST(NextHop, RefusesEveryTargetButHttps) {
    const Request first = Request::get("https://a.example/x");
    for (const std::string target : {"http://a.example/y", "ftp://a.example/y", "file:///etc/y"}) {
        SCOPED_TRACE(target);
        // The refusal message quotes the target exactly as given, for http, ftp and file alike.
        const auto next = next_hop(first, first, 302, target);
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().chain_text(),
                  "redirect to a non-https address refused (" + target + ")");
    }
}

}  // namespace
}  // namespace vantora::http::detail
