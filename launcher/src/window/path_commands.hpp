// The "path" group of framework commands that work on the text of paths alone.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "window/outcome.hpp"

namespace vitrail {

// basename, dirname, extname, is_absolute, join, normalize, resolve; none for another name.
[[nodiscard]] std::optional<Outcome> run_path_command(std::string_view command,
                                                      const nlohmann::json& args);

}  // namespace vitrail
