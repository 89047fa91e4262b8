/*
 * Remembers the current folder, switches to the given one, and switches back when the object is
 * destroyed.
 */
#include "support/scoped_current_folder.hpp"

namespace vantora::testing {

ScopedCurrentFolder::ScopedCurrentFolder(const std::filesystem::path& folder)
    : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    std::error_code ignored;
    // Uses the non-throwing form, because a destructor must not throw.
    std::filesystem::current_path(saved_, ignored);
}

}  // namespace vantora::testing
