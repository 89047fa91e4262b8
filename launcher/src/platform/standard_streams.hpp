// The three standard streams of the launcher itself.
#pragma once

#include "platform/error.hpp"

namespace vantora {

// Opens the null device on each of standard input, output and error that the launcher was
// started without. A started program inherits those three descriptors: were one left closed, the
// next file the launcher opens would take its number and reach the program in its place.
[[nodiscard]] Result<void> ensure_standard_streams();

}  // namespace vantora
