// The signed-in player in memory.
#pragma once

#include <string>

namespace vantora {

struct Session {
    std::string name;          // player name
    std::string uuid;          // player uuid, as the Minecraft services give it
    std::string access_token;  // Minecraft access token; never logged or shown
};

}  // namespace vantora
