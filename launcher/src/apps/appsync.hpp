// The two commands of companion applications: app_state tells what is installed, whether an
// update waits and whether it runs; app_play updates when needed and starts it.
#pragma once

#include <string>

#include "apps/app_records.hpp"
#include "core/commands.hpp"
#include "core/game_state.hpp"
#include "platform/error.hpp"
#include "platform/http_client.hpp"

namespace vantora {

// GETs and reads the manifest; only an absolute https address is asked.
[[nodiscard]] Result<AppManifest> fetch_app_manifest(const http::Client& client,
                                                     const std::string& url);

// Never fails: a manifest that cannot be had leaves `latest` and `name` null.
[[nodiscard]] GameState app_state(AppState& state, const std::string& id,
                                  const std::string& manifest_url);

// Reserves the id ("Cette application est déjà ouverte." when it is taken), installs the
// manifest's version unless it is the installed one, starts the application, hands it to its
// exit watcher ("app-exited") and sends "app-started". On failure the id is free again.
[[nodiscard]] Result<void> app_play(AppContext& context, const std::string& id,
                                    const std::string& manifest_url);

// The command bodies: a GameState, and null once the application runs.
[[nodiscard]] Answer app_state_command(AppContext& context, std::string id, std::string manifest);
[[nodiscard]] Answer app_play_command(AppContext& context, std::string id, std::string manifest);

}  // namespace vantora
