/*
 * Tracks a started child process until it ends and tells the shell about it. watch_exit waits for
 * the child, then frees its id in the shared running set, then emits the exit event.
 * start_exit_watcher packs those arguments into a task for the shell's spawn, or falls back to
 * run_after_answer. started_payload builds the matching start event's JSON.
 */
#include "launch/exit_watcher.hpp"

#include <utility>

#include "platform/json_record.hpp"

namespace vantora {

namespace {

std::string id_payload(const std::string& id) {
    json::Node payload = json::Node::object();
    payload.members.emplace_back("id", json::Node::from_string(id));
    // write_sorted gives compact JSON, e.g. {"id":"lobby"} for id "lobby".
    return json::write_sorted(payload);
}

}  // namespace

void watch_exit(process::Child child, std::string id, std::shared_ptr<RunningIds> running,
                Shell& shell, std::string exit_event) {
    (void)child.wait();  // the exit status is not reported
    // The id is released before the event goes out, so a listener that reacts to the exit can play
    // the same id again at once.
    running->release(id);
    shell.emit(exit_event, id_payload(id));
}

void start_exit_watcher(AppContext& context, process::Child child, std::string id,
                        std::string exit_event) {
    // The running set is captured as a shared_ptr copy, so it outlives the calling task; the shell
    // is captured by reference and must outlive the watcher.
    auto watch = [child = std::move(child), id = std::move(id), running = context.state.running_ids,
                  &shell = context.shell, exit_event = std::move(exit_event)]() mutable {
        watch_exit(std::move(child), std::move(id), std::move(running), shell,
                   std::move(exit_event));
    };
    // spawn returning false means no thread was started; the same lambda is then queued to run
    // after the current command has been answered.
    if (!context.shell.spawn(watch)) run_after_answer(context, std::move(watch));
}

std::string started_payload(const std::string& id, std::uint32_t pid) {
    json::Node payload = json::Node::object();
    payload.members.emplace_back("id", json::Node::from_string(id));
    payload.members.emplace_back("pid", json::Node::from_uint(pid));
    // Keys come out sorted, e.g. {"id":"lobby","pid":4242}.
    return json::write_sorted(payload);
}

}  // namespace vantora
