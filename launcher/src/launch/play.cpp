/*
 * Runs the play command for one entry id. A RunningReservation holds the id in the running set
 * while play_pipeline prepares and starts the game. The reservation is handed over once the exit
 * watcher owns the child, and only then is "game-started" emitted. Every earlier return releases
 * the id through the reservation's destructor.
 */
#include "launch/play.hpp"

#include "launch/exit_watcher.hpp"
#include "launch/pipeline.hpp"
#include "launch/running_reservation.hpp"

namespace vantora {

Answer play_command(AppContext& context, std::string id, std::string address, std::uint16_t port) {
    auto reservation = RunningReservation::take(context.state.running_ids, id);
    // Only the reservation refuses a second play of the same id; different ids go on to the
    // pipeline.
    if (!reservation) return fail("Ce serveur est déjà lancé.");

    auto child = play_pipeline(context, address, port);
    if (!child) return std::unexpected(std::move(child.error()));

    // The pid is read before the child is passed to the watcher.
    const std::uint32_t pid = child->pid();
    start_exit_watcher(context, *child, id, "game-exited");
    // Only after the watcher is started; the watcher now releases the id when the game ends.
    reservation->hand_over();
    context.shell.emit("game-started", started_payload(id, pid));
    // The JSON text null: the command's success carries no data.
    return "null";
}

}  // namespace vantora
