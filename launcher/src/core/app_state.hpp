// The one piece of state shared between commands, created once by the process entry.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/session.hpp"
#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"

namespace vantora {

// The ids of entries whose play is under way or whose process runs. Shared because an exit
// watcher keeps its own reference for as long as its child runs.
class RunningIds {
public:
    // Inserts the id unless it is already present; false when it was.
    bool reserve(const std::string& id);
    void release(const std::string& id);
    [[nodiscard]] bool contains(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> ids_;
};

class SessionSlot {
public:
    [[nodiscard]] std::optional<Session> copy() const;
    void replace(Session session);
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<Session> session_;
};

struct AppState {
    http::Client http_client;
    std::shared_ptr<RunningIds> running_ids = std::make_shared<RunningIds>();
    SessionSlot session;
    Endpoints endpoints;  // base addresses of the outside services, loaded at start
    // Held while a play prepares the shared game folder, so two game entries never install,
    // synchronise or provision Java into it at the same time.
    std::mutex game_preparation;
};

}  // namespace vantora
