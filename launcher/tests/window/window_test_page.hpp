// The test page, compressed into the tests at build time like the launcher's own page.
#pragma once

#include "window/page_table.hpp"

namespace vantora::testing {

[[nodiscard]] vitrail::PageTable test_page_files();

}  // namespace vantora::testing
