/*
 * Tests rules_allow and maven_path. Each rules case is a library JSON template whose placeholders
 * are swapped for the tested system's name, its capitalised form or another system's name, then
 * parsed and checked against its expected verdict. Every row runs once for Windows and once for
 * Linux, each paired with a different other system. A real-shaped natives entry is checked on its
 * own, and a list of coordinates checks the path mapping, malformed ones included.
 */
#include "provision/library_rules.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

namespace vantora {
namespace {

// One row: a label printed on failure, the library template, and the verdict rules_allow must
// return.
struct RulesCase {
    const char* what;
    const char* library;  // "{os}" stands for the system under test, "{other}" for another one
    bool allowed;
};

// Expected verdicts: a missing or non-array rules key allows, an empty array refuses, and among
// rules that apply the last decides. An absent or non-text action counts as allowing, while a text
// action allows only when it is exactly "allow".
const RulesCase rules_cases[] = {
    {"no rules key", R"({"name":"a:b:1"})", true},
    {"rules null", R"({"rules":null})", true},
    {"rules a string", R"({"rules":"allow"})", true},
    {"rules an object", R"({"rules":{"action":"disallow"}})", true},
    {"entry not an object", R"(["rules"])", true},
    {"empty rules", R"({"rules":[]})", false},
    {"allow without os", R"({"rules":[{"action":"allow"}]})", true},
    {"allow for another system", R"({"rules":[{"action":"allow","os":{"name":"{other}"}}]})", false},
    {"allow for this system", R"({"rules":[{"action":"allow","os":{"name":"{os}"}}]})", true},
    {"later refusal for another system does not apply",
     R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"{other}"}}]})", true},
    {"later refusal for this system applies last",
     R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"{os}"}}]})", false},
    {"refusal then plain allow", R"({"rules":[{"action":"disallow","os":{"name":"{os}"}},{"action":"allow"}]})",
     true},
    {"no action for this system", R"({"rules":[{"os":{"name":"{os}"}}]})", true},
    {"action not a text", R"({"rules":[{"action":5}]})", true},
    {"action null", R"({"rules":[{"action":null}]})", true},
    {"rule not an object", R"({"rules":[7]})", true},
    {"refusal whose os has no name", R"({"rules":[{"action":"disallow","os":{"arch":"x86"}}]})", false},
    {"refusal whose os is not an object", R"({"rules":[{"action":"disallow","os":"{other}"}]})", false},
    {"refusal whose os name is not a text", R"({"rules":[{"action":"disallow","os":{"name":1}}]})", false},
    {"allow with other capitals refuses", R"({"rules":[{"action":"Allow"}]})", false},
    {"empty action refuses", R"({"rules":[{"action":""}]})", false},
    {"system name with a capital does not apply", R"({"rules":[{"action":"allow","os":{"name":"{OS}"}}]})",
     false},
};

// Raises the first character by letter arithmetic, so it expects a lowercase ASCII letter, e.g.
// "linux" becomes "Linux".
std::string upper_first(std::string_view text) {
    std::string out(text);
    if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

void check_rules_on(Os os, std::string_view other) {
    const std::string os_name(platform_table(os).os_name);
    for (const RulesCase& c : rules_cases) {
        std::string text = c.library;
        // Searches from the start after each swap, so a replacement must never contain its own
        // pattern or the loop never ends.
        auto replace = [&](std::string_view from, const std::string& to) {
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        };
        replace("{os}", os_name);
        replace("{OS}", upper_first(os_name));
        replace("{other}", std::string(other));
        auto library = json::parse(text);
        // A template that fails to parse stops the remaining rows for this system.
        ASSERT_TRUE(library) << text;
        EXPECT_EQ(rules_allow(*library, os), c.allowed) << os_name << ": " << c.what << ": " << text;
    }
}

// The other name must differ from the tested system, or the cases with another system would flip.
TEST(RulesAllow, WindowsSide) { check_rules_on(Os::windows, "osx"); }

TEST(RulesAllow, LinuxSide) { check_rules_on(Os::linux, "windows"); }

TEST(RulesAllow, NativesEntriesOfTheRealShapeFollowTheSystem) {
    auto library = json::parse(
        R"({"name":"org.lwjgl:lwjgl:3.4.1:natives-windows","rules":[{"action":"allow","os":{"name":"windows"}}]})");
    ASSERT_TRUE(library);
    EXPECT_TRUE(rules_allow(*library, Os::windows));
    EXPECT_FALSE(rules_allow(*library, Os::linux));
}

// Dots in the group become slashes, followed by artifact and version directories and
// artifact-version[-classifier].jar. Fields past the classifier are dropped, fewer than three
// fields give no path, and empty fields or '@' pass through unchanged.
TEST(MavenPath, Coordinates) {
    const struct {
        const char* name;
        std::optional<std::string> path;
    } cases[] = {
        {"a.b.c:lib:1.0", "a/b/c/lib/1.0/lib-1.0.jar"},
        {"a.b:lib:1.0:natives-windows", "a/b/lib/1.0/lib-1.0-natives-windows.jar"},
        {"a.b:lib:1.0:x:y", "a/b/lib/1.0/lib-1.0-x.jar"},
        {"a:lib", std::nullopt},
        {"", std::nullopt},
        {":lib:1.0", "/lib/1.0/lib-1.0.jar"},
        {"a::1.0", "a//1.0/-1.0.jar"},
        {"net.fabricmc:sponge-mixin:0.15.4+mixin.0.8.7",
         "net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar"},
        {"a:lib:1.0@zip", "a/lib/1.0@zip/lib-1.0@zip.jar"},
    };
    for (const auto& c : cases) EXPECT_EQ(maven_path(c.name), c.path) << c.name;
}

}  // namespace
}  // namespace vantora
