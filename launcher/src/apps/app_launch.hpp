// Starting the companion application that "installed.json" names.
#pragma once

#include <string_view>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace vantora {

// Starts the recorded executable, without arguments, in the application's folder. Fails with
// "L'application n'est pas installée." without a readable record, the JSON reader's message for a
// record that does not read, "Exécutable introuvable : {path}" and "échec du lancement : {the
// system's text}".
[[nodiscard]] Result<process::Child> launch_installed_app(std::string_view id);

}  // namespace vantora
