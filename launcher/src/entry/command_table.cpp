/*
 * Builds the table of command bodies that the process entry hands to the window mode. Each field
 * of CommandBodies is set to one module's command function, so the table holds function references
 * only and keeps no state of its own.
 */
#include "entry/command_table.hpp"

#include "apps/appsync.hpp"
#include "auth/auth_commands.hpp"
#include "core/config.hpp"
#include "launch/pipeline.hpp"
#include "launch/play.hpp"
#include "provision/servers.hpp"

namespace vantora {

// A fresh table on each call; a field left unassigned here keeps whatever CommandBodies defaults
// it to.
CommandBodies make_command_bodies() {
    CommandBodies bodies;
    bodies.silent_login = silent_login_command;
    bodies.microsoft_login = microsoft_login_command;
    bodies.logout = logout_command;
    bodies.get_config = get_config_command;
    bodies.set_config = set_config_command;
    bodies.get_servers = get_servers_command;
    bodies.check_updates = check_updates_command;
    bodies.game_state = game_state_command;
    bodies.play = play_command;
    bodies.app_state = app_state_command;
    bodies.app_play = app_play_command;
    return bodies;
}

}  // namespace vantora
