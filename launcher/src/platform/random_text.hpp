// Unguessable text from the system's cryptographic random source.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.hpp"

namespace vantora {

// `byte_count` random bytes as unpadded base64url (A-Z a-z 0-9 - _): usable in an address as it
// is, with no percent-encoding.
[[nodiscard]] Result<std::string> random_url_token(std::size_t byte_count);

}  // namespace vantora
