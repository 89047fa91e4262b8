// Protocol names and values compared and folded as ASCII, whatever the locale.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace vantora {

[[nodiscard]] inline char ascii_lower(char ch) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
}

[[nodiscard]] inline bool same_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

[[nodiscard]] inline std::string lower_case(std::string text) {
    std::ranges::transform(text, text.begin(), ascii_lower);
    return text;
}

}  // namespace vantora
