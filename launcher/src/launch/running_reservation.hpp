// An entry id held in the running set while its play is prepared; released on every way out
// unless the started process's watcher takes it over.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/app_state.hpp"

namespace vantora {

class RunningReservation {
  public:
    // Reserves `id`; none when it is already in the set.
    [[nodiscard]] static std::optional<RunningReservation> take(std::shared_ptr<RunningIds> running,
                                                                std::string id) {
        if (!running->reserve(id)) return std::nullopt;
        return RunningReservation(std::move(running), std::move(id));
    }

    RunningReservation(RunningReservation&& other) noexcept
        : running_(std::move(other.running_)), id_(std::move(other.id_)) {}
    RunningReservation& operator=(RunningReservation&&) = delete;
    RunningReservation(const RunningReservation&) = delete;
    RunningReservation& operator=(const RunningReservation&) = delete;
    ~RunningReservation() {
        if (running_) running_->release(id_);
    }

    // Once the exit watcher has started: the id stays in the set and the watcher releases it.
    void hand_over() { running_.reset(); }

  private:
    RunningReservation(std::shared_ptr<RunningIds> running, std::string id)
        : running_(std::move(running)), id_(std::move(id)) {}

    std::shared_ptr<RunningIds> running_;
    std::string id_;
};

}  // namespace vantora
