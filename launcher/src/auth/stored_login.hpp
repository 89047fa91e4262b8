// The sign-in kept between starts ("auth.json"), and the profile the sign-in commands answer.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "core/session.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"
#include "platform/secret_store.hpp"

namespace vantora {

// What the page is told about the signed-in player.
struct Profile {
    std::string name;
    std::string uuid;
};

// The content of "auth.json". `refresh_token` holds the token in its protected form (or, in a
// file written before protection, in the clear); `name` and `uuid` are kept for the record only.
struct Stored {
    std::string refresh_token;
    std::string name;
    std::string uuid;
};

// Protects the refresh token and writes "auth.json" whole, readable by the user alone. Never
// fails: without a key the save is skipped (the token is never written in the clear), and a
// write error only means the next start finds the older file.
void save_stored_login(secrets::TokenKeyStore& keys, std::string_view refresh_token,
                       const Session& session);

// Removes "auth.json"; the file system's error when it could not (no such file included).
[[nodiscard]] Result<void> delete_stored_login();

// Decodes the bytes of "auth.json" (an object or the array of the three strings).
[[nodiscard]] Result<Stored> stored_from_json(std::string_view bytes);

// The refresh token of "auth.json" in the clear; an error when there is no usable stored sign-in.
[[nodiscard]] Result<std::string> read_stored_refresh_token(secrets::TokenKeyStore& keys);

[[nodiscard]] Profile session_profile(const Session& session);
[[nodiscard]] std::string profile_to_json(const Profile& profile);

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::Profile> {
    static constexpr std::string_view name = "Profile";
    static auto fields() {
        return std::tuple{field("name", &Profile::name), field("uuid", &Profile::uuid)};
    }
};

template <>
struct vantora::json::Record<vantora::Stored> {
    static constexpr std::string_view name = "Stored";
    static auto fields() {
        return std::tuple{field("refresh_token", &Stored::refresh_token),
                          field("name", &Stored::name), field("uuid", &Stored::uuid)};
    }
};
