// The network's game-server hosts (its web host is the `web` endpoint).
#pragma once

#include <string_view>

namespace vantora {

inline constexpr std::string_view KELVAR_HOST = "kelvar.vantora.net";
inline constexpr std::string_view TORVANE_HOST = "torvane.vantora.net";

}  // namespace vantora
