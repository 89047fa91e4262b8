/*
 * Decides from a version record's "rules" array whether a library entry applies on a system, and
 * turns a colon-separated Maven coordinate into the relative path of its jar. rules_allow walks
 * every rule in order and lets the last one whose system check passes set the verdict, so later
 * rules override earlier ones.
 */
#include "provision/library_rules.hpp"

#include <vector>

namespace vantora {

namespace {

using Kind = json::Node::Kind;

// A rule applies unless it names, as a text, a system other than this one.
bool rule_applies(const json::Node& rule, std::string_view os_name) {
    if (rule.kind != Kind::object) return true;
    const json::Node* os = rule.find("os");
    if (os == nullptr || os->kind != Kind::object) return true;
    const json::Node* name = os->find("name");
    if (name == nullptr || name->kind != Kind::string) return true;
    return name->text == os_name;
}

// A rule without a text action allows; any text but exactly "allow" refuses.
bool rule_allows(const json::Node& rule) {
    if (rule.kind != Kind::object) return true;
    const json::Node* action = rule.find("action");
    if (action == nullptr || action->kind != Kind::string) return true;
    return action->text == "allow";
}

}  // namespace

bool rules_allow(const json::Node& library, Os os) {
    if (library.kind != Kind::object) return true;
    const json::Node* rules = library.find("rules");
    if (rules == nullptr || rules->kind != Kind::array) return true;
    const std::string_view os_name = platform_table(os).os_name;
    // Starts at refusal: an empty "rules" array, or one in which no rule applies, refuses the
    // library, unlike an absent array, which allows it.
    bool verdict = false;
    for (const json::Node& rule : rules->items) {
        if (rule_applies(rule, os_name)) verdict = rule_allows(rule);
    }
    return verdict;
}

std::optional<std::string> maven_path(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = name.find(':', start);
        // With no colon left the count is npos, so substr takes the rest; "a.b:c:1.0" splits into
        // "a.b", "c" and "1.0".
        parts.push_back(name.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    const std::string_view artifact = parts[1];
    const std::string_view version = parts[2];

    // Only the group's dots become slashes: "a.b:c:1.0" gives "a/b/c/1.0/c-1.0.jar".
    std::string path(parts[0]);
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    path.append("/").append(artifact).append("/").append(version).append("/");
    path.append(artifact).append("-").append(version);
    if (parts.size() >= 4) path.append("-").append(parts[3]);
    path.append(".jar");
    return path;
}

}  // namespace vantora
