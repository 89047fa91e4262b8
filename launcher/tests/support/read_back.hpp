// Reads back what the code under test wrote, without going through the reader it ships with.
#pragma once

#include <filesystem>
#include <string>

namespace vantora::testing {

// The whole file as bytes; empty when it cannot be read.
[[nodiscard]] std::string slurp(const std::filesystem::path& path);

}  // namespace vantora::testing
