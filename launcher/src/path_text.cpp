/*
 * Converts a filesystem path to text for display and command lines.
 */
#include "path_text.hpp"

#include "auth.hpp"

namespace vantora {

// The native path string goes through utf8_lossy rather than failing.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vantora
