// Relative paths taken from downloaded documents, which must never lead out of their folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantora {

// Both '/' and '\' separate components of a path taken from a document or an archive, as they
// do on Windows.
[[nodiscard]] constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// True when the path, joined to a folder, names a file below it: not empty, no root, no drive
// or other prefix (no ':' anywhere), no control character, no ".." component, and a file name
// at its end.
[[nodiscard]] bool is_contained_relative_path(std::string_view relative);

// Joins a relative path whose components are separated by '/' or '\' below `base`.
[[nodiscard]] std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative);

}  // namespace vantora
