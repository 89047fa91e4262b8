#include "launch/exit_watcher.hpp"

#include <utility>

#include "platform/json_record.hpp"

namespace vantora {

namespace {

std::string id_payload(const std::string& id) {
    json::Node payload = json::Node::object();
    payload.members.emplace_back("id", json::Node::from_string(id));
    return json::write_sorted(payload);
}

}  // namespace

void watch_exit(process::Child child, std::string id, std::shared_ptr<RunningIds> running,
                Shell& shell, std::string exit_event) {
    (void)child.wait();  // the exit status is not reported
    running->release(id);
    shell.emit(exit_event, id_payload(id));
}

Result<void> start_exit_watcher(process::Child child, std::string id,
                                std::shared_ptr<RunningIds> running, Shell& shell,
                                std::string exit_event) {
    const std::uint32_t pid = child.pid();
    auto started =
        shell.spawn([child = std::move(child), id = std::move(id), running = std::move(running),
                     &shell, exit_event = std::move(exit_event)]() mutable {
            watch_exit(std::move(child), std::move(id), std::move(running), shell,
                       std::move(exit_event));
        });
    if (!started)
        return fail("le processus {} a démarré, mais rien ne peut attendre sa fin : {}", pid,
                    started.error().outermost());
    return {};
}

std::string started_payload(const std::string& id, std::uint32_t pid) {
    json::Node payload = json::Node::object();
    payload.members.emplace_back("id", json::Node::from_string(id));
    payload.members.emplace_back("pid", json::Node::from_uint(pid));
    return json::write_sorted(payload);
}

}  // namespace vantora
