// What a folder holds, as one value that a test compares before and after the code under test
// ran near it: links are listed, never followed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vantora::testing {

// Each entry below `folder`, by its path relative to it, with its kind and permissions, and a
// file's content or a link's target. Empty when the folder is missing.
[[nodiscard]] std::map<std::string, std::string> tree_listing(const std::filesystem::path& folder);

}  // namespace vantora::testing
