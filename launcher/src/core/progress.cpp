/*
 * Builds "progress" events and sends them through the shell. Each per-phase emitter fills a
 * ProgressEvent with its phase name, and emit_progress_event escapes the label's control
 * characters before serialising it with sorted keys.
 */
#include "core/progress.hpp"

#include "platform/control_characters.hpp"

namespace vantora {

namespace {

void emit_phase(Shell& shell, std::string_view phase, std::uint64_t done, std::uint64_t total,
                const std::string& label) {
    emit_progress_event(
        shell,
        ProgressEvent{.done = done, .label = label, .phase = std::string(phase), .total = total});
}

}  // namespace

std::string progress_event_to_json(const ProgressEvent& event) {
    // write_sorted orders the keys, giving done, label, phase, total.
    return json::write_sorted(json::to_node(event));
}

// Labels name mods and applications from downloaded documents: their control characters reach
// the page escaped.
void emit_progress_event(Shell& shell, const ProgressEvent& event) {
    // Escaping a copy leaves the caller's event with its raw label.
    ProgressEvent shown = event;
    shown.label = escape_control_characters(event.label);
    // The emit's outcome is not checked, so a failed send is dropped.
    shell.emit("progress", progress_event_to_json(shown));
}

void emit_install_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                           const std::string& label) {
    emit_phase(shell, "install", done, total, label);
}
void emit_mods_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                        const std::string& label) {
    emit_phase(shell, "mods", done, total, label);
}
void emit_java_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                        const std::string& label) {
    emit_phase(shell, "java", done, total, label);
}
void emit_app_progress(Shell& shell, std::uint64_t done, std::uint64_t total,
                       const std::string& label) {
    emit_phase(shell, "app", done, total, label);
}

}  // namespace vantora
