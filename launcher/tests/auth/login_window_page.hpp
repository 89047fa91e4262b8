// A main-window page for the sign-in window tests, embedded at build time.
#pragma once

#include "window/page_table.hpp"

namespace vantora::testing {

[[nodiscard]] vitrail::PageTable login_window_page_files();

}  // namespace vantora::testing
