// The answer of a framework command: a JSON text, or the error text the page's call rejects with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vitrail {

using Outcome = std::expected<std::string, std::string>;

[[nodiscard]] Outcome answer(const nlohmann::json& value);
[[nodiscard]] Outcome refuse(std::string text);
[[nodiscard]] Outcome not_supported(std::string_view key);

// Reads a required argument of the given JSON type; the error names the command and the key.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const nlohmann::json& args,
                                                                 std::string_view key,
                                                                 std::string_view command);

}  // namespace vitrail
