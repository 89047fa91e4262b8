// Names and paths taken from documents, archive entries and the network's list are bytes, and a
// control character in one is never part of a path: the system calls stop at a NUL, so "..\0"
// would pass a check as one harmless name and reach the disk as "..".
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// True when the text holds a C0 control character (NUL to 0x1F), DEL, or a C1 control character
// (U+0080 to U+009F) written in UTF-8. A UTF-8 terminal obeys C1 as it does C0: "\xc2\x9b" is
// the one-character form of "ESC [". Other bytes from 0x80 up, valid UTF-8 or not, are left alone.
[[nodiscard]] bool has_control_character(std::string_view text);

// The text with each of those control characters written as "\u" and four lower-case hex digits
// ("\u001b", "\u009b"), everything else unchanged, so that a name from a document can go into a
// message without acting on the terminal or the page that shows it.
[[nodiscard]] std::string escape_control_characters(std::string_view text);

}  // namespace vantora
