// UTF-8 text: the validity check for files read as text, and the lossy reading of bytes that
// come from outside (answers, paths) before they are shown or passed on.
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// True when the text is well-formed UTF-8 (no overlong form, surrogate or code point past
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace vantora
