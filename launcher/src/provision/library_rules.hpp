// Which libraries of a version record apply to a system, and where a Maven coordinate's jar lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_record.hpp"
#include "platform/platform.hpp"

namespace vantora {

// True when the library entry's "rules" let it apply on `os`: no rules array at all allows it,
// otherwise the last rule whose "os"."name" matches (or that names no system) decides.
[[nodiscard]] bool rules_allow(const json::Node& library, Os os);

// "group:artifact:version[:classifier]" to "group/as/folders/artifact/version/artifact-version[-classifier].jar";
// none with fewer than three parts. Parts after the fourth are ignored.
[[nodiscard]] std::optional<std::string> maven_path(std::string_view name);

}  // namespace vantora
