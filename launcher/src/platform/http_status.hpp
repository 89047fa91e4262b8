// The status check of the HTTP client: statuses 400 to 599 as errors that name the status and
// the address.
#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace vantora::http::detail {

// "HTTP status client error (404 Not Found) for url (…)", or none below 400 and above 599.
[[nodiscard]] std::optional<Error> status_error(long status, const std::string& url);

}  // namespace vantora::http::detail
