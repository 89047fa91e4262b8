// Digests of downloaded files, as the lower-case hexadecimal text that manifests publish.
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
[[nodiscard]] std::string sha1_hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// True when both digests have the same length and are equal, ASCII letters compared without case.
[[nodiscard]] bool digests_match(std::string_view actual, std::string_view expected);

}  // namespace vantora
