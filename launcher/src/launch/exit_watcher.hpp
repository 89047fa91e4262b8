// Follows a started game or application to its end, keeping the running set true.
#pragma once

#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/shell.hpp"
#include "platform/process.hpp"

namespace vantora {

// Waits for the child to end (a failed wait counts as an end), takes `id` out of the running set,
// then emits `exit_event` ("game-exited", "app-exited") with {"id": id}.
void watch_exit(process::Child child, std::string id, std::shared_ptr<RunningIds> running,
                Shell& shell, std::string exit_event);

// Runs watch_exit as a task of the shell, on a thread of its own: the shell's owner sees the
// watcher among the running tasks and never destroys the shell under it (the window mode ends
// the process instead). When no thread can be had, the calling task waits for the child itself
// once its call has been answered, so `id` stays in the set exactly until the child has ended.
void start_exit_watcher(AppContext& context, process::Child child, std::string id,
                        std::string exit_event);

// The payload of the start events ("game-started", "app-started"): {"id": id, "pid": pid}.
[[nodiscard]] std::string started_payload(const std::string& id, std::uint32_t pid);

}  // namespace vantora
