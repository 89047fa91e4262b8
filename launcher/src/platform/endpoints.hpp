// Base addresses of every outside service. VANTORA_ENDPOINTS may name a JSON file whose object
// replaces some of them (mirrors, tests); the paths below each base are fixed by the callers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vantora {

struct Endpoints {
    std::string web;                 // the network's web host (server list, pack, app manifests)
    std::string mojang_meta;         // version manifest and version records
    std::string mojang_resources;    // asset objects
    std::string fabric_meta;         // Fabric loader profiles
    std::string fabric_maven;        // Fabric library repository
    std::string adoptium;            // Java builds
    std::string microsoft_login;     // OAuth authorize and token endpoints, desktop redirect page
    std::string xbox_user_auth;      // Xbox Live user authentication
    std::string xsts;                // XSTS authorization
    std::string minecraft_services;  // Minecraft login and profile

    // The real services.
    static Endpoints defaults();
};

// The keys of the VANTORA_ENDPOINTS file, one per field above, named as the fields.
[[nodiscard]] std::span<const std::string_view> endpoint_keys();

// The defaults, overridden by the file that VANTORA_ENDPOINTS names when it is set (an empty
// value counts as unset). A file that cannot be read or is not one JSON object, an unknown or
// repeated key, or a value that is not an absolute http(s) URL is an error naming the file.
[[nodiscard]] Result<Endpoints> load_endpoints();

// Joins a base address and a fixed path ("https://host" + "/a/b"), without doubling the "/".
[[nodiscard]] std::string join_url(std::string_view base, std::string_view path);

}  // namespace vantora
