// The SHA-256 digest that Adoptium publishes for the run time it serves, checked against the
// downloaded archive before anything of it is unpacked or run.
#pragma once

#include <string>

#include "platform/endpoints.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/platform.hpp"

namespace vantora {

// Adoptium's description of the latest generally available run time for the platform, the
// same build that the download address answers.
[[nodiscard]] std::string java_assets_url(const Endpoints& endpoints,
                                          const PlatformTable& platform);

// The published digest: the first release's `binary.package.checksum`.
[[nodiscard]] Result<std::string> fetch_java_checksum(const http::Client& client,
                                                      const std::string& url);

}  // namespace vantora
