// Follows a started game or application to its end, keeping the running set true.
#pragma once

#include <memory>
#include <string>

#include "app_state.hpp"
#include "platform/process.hpp"
#include "shell.hpp"

namespace vantora {

// Waits for the child to end (a failed wait counts as an end), takes `id` out of the running set,
// then emits `exit_event` ("game-exited", "app-exited") with {"id": id}.
void watch_exit(process::Child child, std::string id, std::shared_ptr<RunningIds> running,
                Shell& shell, std::string exit_event);

// Runs watch_exit on a thread of its own that nothing joins. Should no thread be available, the
// wait runs as a task of the asynchronous run time instead, so the id still leaves the set.
void start_exit_watcher(process::Child child, std::string id, std::shared_ptr<RunningIds> running,
                        Shell& shell, std::string exit_event);

// The payload of the start events ("game-started", "app-started"): {"id": id, "pid": pid}.
[[nodiscard]] std::string started_payload(const std::string& id, std::uint32_t pid);

}  // namespace vantora
