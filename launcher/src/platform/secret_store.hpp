// The key that protects stored tokens, kept in the user's keyring through the Secret Service.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/error.hpp"
#include "platform/token_protection.hpp"

namespace vantora::secrets {

// Where the token key lives; a stand-in replaces the keyring in tests.
class TokenKeyStore {
  public:
    virtual ~TokenKeyStore() = default;
    // The key, or none when none was ever stored.
    [[nodiscard]] virtual Result<std::optional<token_protection::Key>> find_key() = 0;
    // The key, made and stored on first use (or when the stored one is unreadable).
    [[nodiscard]] virtual Result<token_protection::Key> find_or_create_key() = 0;
};

// A locked keyring may open a password prompt: every call is cancelled after this long, and must
// never be made on the UI thread.
inline constexpr std::chrono::seconds keyring_time_limit{60};

// The user's keyring. Without a Secret Service on the session bus every call fails at once.
[[nodiscard]] std::unique_ptr<TokenKeyStore> keyring_key_store(
    std::chrono::milliseconds time_limit = keyring_time_limit);

}  // namespace vantora::secrets
