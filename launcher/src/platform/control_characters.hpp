// Names and paths taken from documents, archive entries and the network's list are bytes, and a
// control character in one is never part of a path: the system calls stop at a NUL, so "..\0"
// would pass a check as one harmless name and reach the disk as "..".
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vantora {

// The C0 control characters (NUL to 0x1F) and DEL. Bytes from 0x80 up belong to UTF-8
// characters and are left alone.
[[nodiscard]] constexpr bool is_control_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

[[nodiscard]] constexpr bool has_control_character(std::string_view name) {
    return std::ranges::any_of(name, is_control_character);
}

// The text with each control character written as "\u" and four lower-case hex digits
// ("\u001b"), everything else unchanged, so that a name from a document can go into a message
// without acting on the terminal or the page that shows it.
[[nodiscard]] std::string escape_control_characters(std::string_view text);

}  // namespace vantora
