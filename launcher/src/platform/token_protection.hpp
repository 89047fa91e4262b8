// Protection of a stored token: AES-256-GCM under a per-user key, written as text that carries
// its own marker, so a reader tells a protected token apart from a plain one of an older file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vantora::token_protection {

using Key = std::array<std::uint8_t, 32>;

// Starts every protected form: "vtp1:" + base64(nonce | ciphertext | tag).
inline constexpr std::string_view protected_marker = "vtp1:";

// A fresh key from the system's random source.
[[nodiscard]] Result<Key> random_key();

// The token sealed under the key with a fresh random nonce.
[[nodiscard]] Result<std::string> protect(std::string_view token, const Key& key);

[[nodiscard]] bool is_protected(std::string_view stored);

// The token back from its protected form; an error when the text is damaged or the key differs.
[[nodiscard]] Result<std::string> unprotect(std::string_view stored, const Key& key);

}  // namespace vantora::token_protection
