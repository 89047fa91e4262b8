/*
 * Turns the three sign-in actions into answers for the page. Each sign-in command opens the
 * keyring key store, runs the sign-in and answers the Profile as compact JSON, while a failed
 * silent sign-in and a logout both answer the text null.
 */
#include "auth/auth_commands.hpp"

#include "auth/auth.hpp"
#include "auth/stored_login.hpp"

namespace vantora {

Answer silent_login_command(AppContext& context) {
    auto keys = secrets::keyring_key_store();
    auto profile = silent_login(context.state, *keys);
    return profile ? profile_to_json(*profile) : std::string("null");
}

Answer microsoft_login_command(AppContext& context) {
    auto keys = secrets::keyring_key_store();
    auto profile = microsoft_login(context, *keys);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return profile_to_json(*profile);
}

Answer logout_command(AppContext& context) {
    logout(context.state);
    return std::string("null");
}

}  // namespace vantora
