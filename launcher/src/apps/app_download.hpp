// A companion application's build, received whole into memory with one progress event per piece.
#pragma once

#include <cstdint>
#include <string>

#include "core/shell.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"

namespace vantora {

// Larger builds are refused instead of being held in memory.
inline constexpr std::uint64_t max_build_bytes = std::uint64_t{2} << 30;  // 2 GiB

// GETs the build and gives its bytes. Sends ("app", 0, 0, label) first, then (bytes received,
// announced length or 0, label) per piece, then (announced, announced, "Installation…").
[[nodiscard]] Result<std::string> download_build(Shell& shell, const http::Client& client,
                                                 const std::string& url, const std::string& label);

}  // namespace vantora
