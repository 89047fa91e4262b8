// Progress of the long steps, and its "progress" event to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/shell.hpp"
#include "platform/json_record.hpp"

namespace vantora {

// Called synchronously by a long step with done, total and a French label; it cannot stop it.
using ProgressFn =
    std::function<void(std::uint64_t done, std::uint64_t total, const std::string& label)>;

// The "progress" event's payload, sent compact with its keys sorted: done, label, phase, total.
struct ProgressEvent {
    std::uint64_t done = 0;
    std::string label;
    std::string phase;
    std::uint64_t total = 0;
};

}  // namespace vantora

template <>
struct vantora::json::Record<vantora::ProgressEvent> {
    static constexpr std::string_view name = "ProgressEvent";
    static auto fields() {
        using vantora::ProgressEvent;
        return std::tuple{
            field("done", &ProgressEvent::done), field("label", &ProgressEvent::label),
            field("phase", &ProgressEvent::phase), field("total", &ProgressEvent::total)};
    }
};

namespace vantora {

[[nodiscard]] std::string progress_event_to_json(const ProgressEvent& event);
// Sends one "progress" event; a failed emit is ignored.
void emit_progress_event(Shell& shell, const ProgressEvent& event);

// One emitter per phase.
void emit_install_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                           const std::string& label);
void emit_mods_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                        const std::string& label);
void emit_java_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                        const std::string& label);
void emit_app_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                       const std::string& label);

}  // namespace vantora
