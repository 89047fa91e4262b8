// Window mode of the process entry.
#pragma once

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "window/page_table.hpp"

namespace vantora {

// Builds the shell configuration on its own 8 MiB thread, runs the window framework on this
// thread until the last window has closed, and gives the exit status: 0, or 101 after writing
// the reason to the standard error.
int run_window_mode(AppState& state, const CommandBodies& bodies);

// The same with another page table (the launcher's own is embedded_page_files()).
int run_window_mode(AppState& state, const CommandBodies& bodies, vitrail::PageTable page_files);

}  // namespace vantora
