/*
 * Parses a strict three-part version number.
 */
#include "window/context.hpp"

#include <charconv>

namespace vitrail {

// Each part must start with a digit and is read whole by from_chars, and a value too large for
// unsigned fails. For example, "1.20.3" gives {1, 20, 3}; "1.2", "1.2.3-rc" and "+1.2.3" give
// nullopt, while "01.2.3" is accepted.
std::optional<Version> parse_version(std::string_view text) {
    unsigned parts[3] = {0, 0, 0};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        if (at == end || *at < '0' || *at > '9') return std::nullopt;
        auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc()) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

}  // namespace vitrail
