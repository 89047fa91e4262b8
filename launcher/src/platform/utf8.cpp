/*
 * Walks the bytes one sequence at a time with sequence_length, which checks the lead byte and the
 * range allowed for the second byte. is_valid_utf8 stops at the first incomplete sequence, while
 * utf8_lossy copies complete sequences and writes one U+FFFD for each invalid prefix.
 */
#include "platform/utf8.hpp"

#include <cstddef>

namespace vantora {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at `at`, or of its longest valid prefix
// (at least 1) with `complete` false; a prefix becomes one U+FFFD.
std::size_t sequence_length(std::string_view bytes, std::size_t at, bool& complete) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    complete = false;
    std::size_t length = 0;
    // The narrower second-byte ranges reject overlong forms: after E0 the next byte must be at
    // least A0, and after F0 at least 90.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead < 0x80) {
        complete = true;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        // C0, C1, F5 and above, and a stray continuation byte are each invalid alone: one byte,
        // one replacement.
        return 1;
    }
    std::size_t taken = 1;
    // Input that ends mid-sequence stops the loop early, so complete stays false.
    while (taken < length && at + taken < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        const bool fits =
            taken == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
        // For example, with E2 82 41 the prefix E2 82 is taken, two bytes become one U+FFFD, and
        // 41 is read next.
        if (!fits) return taken;
        ++taken;
    }
    complete = taken == length;
    return taken;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        bool complete = false;
        at += sequence_length(text, at, complete);
        if (!complete) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        bool complete = false;
        const std::size_t length = sequence_length(bytes, at, complete);
        if (complete)
            out.append(bytes.substr(at, length));
        else
            out.append(replacement);
        at += length;
    }
    return out;
}

}  // namespace vantora
