/*
 * Checks and joins relative paths from downloaded documents, splitting on either separator. The
 * check rejects anything that could lead out of the base, and joining drops empty components.
 */
#include "core/relative_path.hpp"

#include <vector>

#include "platform/control_characters.hpp"

namespace vantora {

namespace {

// The components between separators, empty ones included.
std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running i up to size() closes the last component, so "a/b/" gives "a", "b", "" and an empty
    // text gives one empty part.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_path_separator(path[i])) {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

bool is_contained_relative_path(std::string_view relative) {
    if (relative.empty() || is_path_separator(relative.front())) return false;
    if (has_control_character(relative)) return false;
    // A drive ("C:"), a stream name ("file:stream") or a URL-like prefix never reach the disk.
    if (relative.find(':') != std::string_view::npos) return false;
    const auto parts = split_components(relative);
    for (std::string_view part : parts) {
        if (part == "..") return false;
    }
    // parts is never empty here; a trailing separator leaves an empty last part, which is rejected
    // as naming no file.
    const std::string_view last = parts.back();
    return !last.empty() && last != ".";
}

std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative) {
    std::filesystem::path out = base;
    for (std::string_view part : split_components(relative)) {
        // Empty parts from doubled separators are skipped, so "a//b" joins as a/b.
        if (!part.empty()) out /= std::filesystem::path(std::string(part));
    }
    return out;
}

}  // namespace vantora
