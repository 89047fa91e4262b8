/*
 * Turns a path's native form into UTF-8 text, lossily.
 */
#include "core/path_text.hpp"

#include "platform/utf8.hpp"

namespace vantora {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vantora
