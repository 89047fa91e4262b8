// The framework commands that the main window's page may call.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vantora {

// Keys "plugin:" + group + "|" + command.
[[nodiscard]] std::set<std::string, std::less<>> granted_framework_commands();

}  // namespace vantora
