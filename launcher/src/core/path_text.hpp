// Paths shown to the page or handed to the game as text.
#pragma once

#include <filesystem>
#include <string>

namespace vantora {

// The path as UTF-8 text, every sequence that is not valid Unicode replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace vantora
