// The self-test: installs the game and synchronises the mod pack without a window, printing a
// report on standard output (or the error chain on standard error).
#pragma once

#include "platform/endpoints.hpp"

namespace vantora {

// Gives the process exit status: 0 when both steps passed, 1 when one failed, 101 when its
// HTTP client cannot be built.
[[nodiscard]] int run_selftest(const Endpoints& endpoints);

}  // namespace vantora
