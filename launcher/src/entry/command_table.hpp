// The real command bodies of every module, wired into one table for the process entry.
#pragma once

#include "core/commands.hpp"

namespace vantora {

[[nodiscard]] CommandBodies make_command_bodies();

}  // namespace vantora
