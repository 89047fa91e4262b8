/*
 * Guards the running-ids set and the session slot, each with its own mutex held for the whole of a
 * call; copy() returns the session by value.
 */
#include "core/app_state.hpp"

namespace vantora {

bool RunningIds::reserve(const std::string& id) {
    std::lock_guard lock(mutex_);
    // insert's second member is false when the id was already present, so of two concurrent
    // reserves of one id only one sees true.
    return ids_.insert(id).second;
}

void RunningIds::release(const std::string& id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
}

bool RunningIds::contains(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return ids_.contains(id);
}

std::optional<Session> SessionSlot::copy() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void SessionSlot::replace(Session session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void SessionSlot::clear() {
    std::lock_guard lock(mutex_);
    session_.reset();
}

}  // namespace vantora
