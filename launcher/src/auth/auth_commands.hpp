// The page's three sign-in commands, over the user's keyring.
#pragma once

#include "core/commands.hpp"

namespace vantora {

// A Profile, or null when there is no usable stored sign-in; never an error.
[[nodiscard]] Answer silent_login_command(AppContext& context);
// A Profile after the sign-in window, or the reason it failed.
[[nodiscard]] Answer microsoft_login_command(AppContext& context);
// Always null.
[[nodiscard]] Answer logout_command(AppContext& context);

}  // namespace vantora
