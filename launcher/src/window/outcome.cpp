/*
 * Builds command outcomes: answer turns a JSON value into compact text, refuse and not_supported
 * carry an error text, and string_arg pulls a required string out of a command's arguments.
 */
#include "window/outcome.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vitrail {

Outcome answer(const nlohmann::json& value) { return value.dump(); }

Outcome refuse(std::string text) { return std::unexpected(std::move(text)); }

Outcome not_supported(std::string_view key) {
    return refuse(fmt::format("{} is not supported on this platform", key));
}

std::expected<std::string, std::string> string_arg(const nlohmann::json& args,
                                                   std::string_view key,
                                                   std::string_view command) {
    const auto found = args.find(key);
    // A missing key and a non-string value get the same error, e.g. "invalid args for basename:
    // `path` must be a string".
    if (found == args.end() || !found->is_string())
        return std::unexpected(
            fmt::format("invalid args for {}: `{}` must be a string", command, key));
    return found->get<std::string>();
}

}  // namespace vitrail
