// The launcher's page files, compressed into the program at build time.
#pragma once

#include "window/page_table.hpp"

namespace vantora {

[[nodiscard]] vitrail::PageTable embedded_page_files();

}  // namespace vantora
