// Redirects, followed by the client one hop at a time, each hop a request of its own through the
// pool, with the rules libcurl applies when it follows them itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/http_client.hpp"

namespace vantora::http::detail {

// Bounds a redirect loop; generous for any real chain of mirrors.
inline constexpr long max_redirects = 10;

// The origin of an address, "https://host:443": scheme and host in lower case, the port always
// given; none for an address that curl cannot read.
[[nodiscard]] std::optional<std::string> origin_of(std::string_view url);

// The address that a redirect's Location value leads to, resolved against the address that
// answered with it; blanks and bytes beyond ASCII are percent-encoded, as curl does.
[[nodiscard]] Result<std::string> redirect_target(const std::string& from,
                                                  std::string_view location);

// The request of the hop after `hop` answered `status` with a redirect to `target`, for the
// request `first`:
// - only to an https address;
// - 301, 302 and 303 turn a POST into a GET without its body, 307 and 308 repeat it whole;
// - the Authorization and Cookie headers of `first` go only to its origin.
[[nodiscard]] Result<Request> next_hop(const Request& first, const Request& hop, long status,
                                       std::string target);

}  // namespace vantora::http::detail
