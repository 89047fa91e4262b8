// Reading the JSON answers of the Microsoft, Xbox Live and Minecraft services.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>

#include "platform/error.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"

namespace vantora::auth_replies {

// The body parsed as JSON, failing the way the HTTP client reports an undecodable body.
[[nodiscard]] Result<json::Node> json_body(const http::Response& response);

// One step of a key path: an object key or an array index.
using PathStep = std::variant<std::string_view, std::size_t>;

// The string at the end of the path; nullptr when a step is missing or meets another kind.
[[nodiscard]] const std::string* string_at(const json::Node& node,
                                           std::initializer_list<PathStep> path);

}  // namespace vantora::auth_replies
