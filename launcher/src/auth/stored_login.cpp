/*
 * Keeps the sign-in between starts in auth.json. save_stored_login protects the refresh token with
 * a key from the keyring store and writes it together with the player's name and uuid.
 * read_stored_refresh_token reads the file back and unprotects the token, and delete_stored_login
 * removes the file. Saving swallows every failure, while reading and deleting report theirs. The
 * file also turns a Session into the Profile the page receives and serializes it.
 */
#include "auth/stored_login.hpp"

#include <filesystem>
#include <system_error>

#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "platform/token_protection.hpp"

namespace vantora {

void save_stored_login(secrets::TokenKeyStore& keys, std::string_view refresh_token,
                       const Session& session) {
    auto key = keys.find_or_create_key();
    // Without a key, or when protection fails, the save ends here and nothing is written.
    if (!key) return;
    auto protected_token = token_protection::protect(refresh_token, *key);
    if (!protected_token) return;

    (void)ensure_data_dirs();
    const Stored stored{*protected_token, session.name, session.uuid};
    const auto path = auth_path();
    // Readable by the user alone from the moment it exists.
    (void)files::write_file_atomic(
        path, json::to_compact(stored),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

Result<void> delete_stored_login() {
    std::error_code error;
    // remove returns false both on an error and when there was nothing to remove. The second case
    // is reported as "no such file".
    if (!std::filesystem::remove(auth_path(), error)) {
        if (error) return fail("{}", error.message());
        return fail("{}", std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    return {};
}

Result<Stored> stored_from_json(std::string_view bytes) { return json::read<Stored>(bytes); }

Result<std::string> read_stored_refresh_token(secrets::TokenKeyStore& keys) {
    auto bytes = files::read_file(auth_path());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto stored = stored_from_json(*bytes);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // A file written before protection holds the token as it is.
    if (!token_protection::is_protected(stored->refresh_token))
        return std::move(stored->refresh_token);
    auto key = keys.find_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // find_key succeeded but the keyring holds no key, so the protected token cannot be read.
    if (!*key) return fail("aucune clé de protection dans le trousseau");
    return token_protection::unprotect(stored->refresh_token, **key);
}

Profile session_profile(const Session& session) { return Profile{session.name, session.uuid}; }

std::string profile_to_json(const Profile& profile) { return json::to_compact(profile); }

}  // namespace vantora
