// Bringing a companion application's folder to the manifest's version: choose the platform's
// build, download it whole into memory, then replace the folder's content with it.
#pragma once

#include <string>
#include <string_view>

#include "apps/app_records.hpp"
#include "core/shell.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"

namespace vantora {

// The build published under `os_name` ("windows", "linux"), or
// "{name} n'est pas disponible pour cet OS ({os_name})."
[[nodiscard]] Result<AppBin> choose_build(const AppManifest& manifest, std::string_view os_name);

// Installs the current platform's build of the manifest in the application's folder and records
// it in "installed.json". Nothing in the folder changes until the whole build has arrived, so a
// failed request or download keeps the previous installation; a failure after that leaves the
// folder without "installed.json". Progress goes out in phase "app".
[[nodiscard]] Result<void> sync_app(Shell& shell, const http::Client& client, const std::string& id,
                                    const AppManifest& manifest);

}  // namespace vantora
