#include "platform/control_characters.hpp"

#include <fmt/core.h>

namespace vantora {

std::string escape_control_characters(std::string_view text) {
    if (!has_control_character(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (is_control_character(c))
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

}  // namespace vantora
