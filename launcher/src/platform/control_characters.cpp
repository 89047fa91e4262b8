#include "platform/control_characters.hpp"

#include <fmt/core.h>

#include <cstddef>
#include <optional>

namespace vantora {

namespace {

struct ControlCharacter {
    unsigned code;
    std::size_t length;  // in bytes: 1 for C0 and DEL, 2 for C1 in UTF-8
};

constexpr unsigned char c1_lead_byte = 0xC2;

// A 0xC2 byte at the very end of the text, or followed by a byte outside 0x80 to 0x9F, is not a
// control and is left as an ordinary byte.
std::optional<ControlCharacter> control_character_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return ControlCharacter{byte, 1};
    if (byte == c1_lead_byte && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return ControlCharacter{next, 2};
    }
    return std::nullopt;
}

}  // namespace

bool has_control_character(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (control_character_at(text, at)) return true;
    return false;
}

std::string escape_control_characters(std::string_view text) {
    if (!has_control_character(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        if (const auto control = control_character_at(text, at)) {
            out += fmt::format("\\u{:04x}", control->code);
            at += control->length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace vantora
