#include "platform/http_keep_alive.hpp"

#include <ranges>

#include "platform/ascii_text.hpp"

namespace vantora::http::detail {

namespace {

// True when the comma list of tokens holds `token`, in any case.
bool lists(std::string_view value, std::string_view token) {
    for (const auto member : value | std::views::split(','))
        if (same_without_case(trimmed(std::string_view(member.begin(), member.end())), token))
            return true;
    return false;
}

}  // namespace

void KeepAlive::start(std::string_view status_line, long status) {
    http10_ = status_line.starts_with("HTTP/1.0");
    kept_ = !http10_;  // HTTP/1.0 closes after the body unless it asks to keep the connection
    bodyless_ = status == 204 || status == 304;
    has_length_ = false;
    chunked_ = false;
}

void KeepAlive::take(std::string_view header_line) {
    const auto colon = header_line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = header_line.substr(0, colon);
    const std::string_view value = header_line.substr(colon + 1);
    if (same_without_case(name, "Connection")) {
        if (http10_ && lists(value, "keep-alive"))
            kept_ = true;
        else if (lists(value, "close"))
            kept_ = false;
    } else if (same_without_case(name, "Content-Length")) {
        has_length_ = true;
    } else if (same_without_case(name, "Transfer-Encoding")) {
        chunked_ = chunked_ || lists(value, "chunked");
    }
}

bool KeepAlive::connection_outlives_body() const {
    // Without a length or chunks, the body runs to the connection's close.
    return kept_ && (bodyless_ || has_length_ || chunked_);
}

}  // namespace vantora::http::detail
