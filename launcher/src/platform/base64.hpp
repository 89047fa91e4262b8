// Base64 text of bytes (RFC 4648, standard alphabet, padded).
#pragma once

#include <span>
#include <string>

namespace vantora {

[[nodiscard]] std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace vantora
