// The command-line scan of the process entry.
#pragma once

#include <span>
#include <string>

namespace vantora {

// True when one argument, the program path included, is exactly "--selftest".
[[nodiscard]] bool wants_selftest(std::span<const std::string> args);

}  // namespace vantora
