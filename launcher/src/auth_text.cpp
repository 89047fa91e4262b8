// Percent-encoding for the authorize address, percent-decoding of the redirect's query, and the
// lossy UTF-8 reading of answers.
#include <cstdint>

#include "auth.hpp"

namespace vantora {
namespace {

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A continuation byte has the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at `at`, or of its longest valid prefix
// (at least 1) with `complete` false; a prefix becomes one U+FFFD.
std::size_t sequence_length(std::string_view bytes, std::size_t at, bool& complete) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    complete = false;
    std::size_t length = 0;
    // These bounds apply to the second byte. They are narrowed for E0, ED, F0 and F4 to reject
    // overlong forms, surrogates and values past U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead < 0x80) {
        complete = true;
        return 1;
    }
    // C0, C1, F5–FF and stray continuation bytes are never valid leads, so they take the one-byte
    // invalid path below.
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
        return 1;
    }
    std::size_t taken = 1;
    // The loop stops at the end of the input, so a cut-off sequence comes back with complete
    // false. E2 82 at the end gives a length of 2 and one U+FFFD for both bytes.
    while (taken < length && at + taken < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        const bool fits =
            taken == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
        // A byte that does not fit is not consumed, so it starts the next sequence. E2 41 gives
        // U+FFFD and then "A".
        if (!fits) return taken;
        ++taken;
    }
    complete = taken == length;
    return taken;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// Percent-decodes as above, then passes the bytes through utf8_lossy, so the result is always
// valid UTF-8.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return utf8_lossy(bytes);
}

// Each step copies a complete sequence or writes one U+FFFD for the rejected prefix. It always
// moves forward at least one byte, so the loop ends. "a\xFFb" gives "a", then U+FFFD, then "b".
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
