// SHA-1 digests of downloaded files.
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
[[nodiscard]] std::string sha1_hex(std::string_view bytes);

// True when both digests have the same length and are equal, ASCII letters compared without case.
[[nodiscard]] bool digests_match(std::string_view actual, std::string_view expected);

}  // namespace vantora
