// Gives a test its own temporary data folder: XDG_DATA_HOME and HOME point into a fresh
// folder that is removed afterwards. The data root is then data_home() / "VantoraLauncher".
#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vantora::testing {

class Sandbox {
  public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const {
        return folder_.path();
    }  // the temp folder
    [[nodiscard]] std::filesystem::path data_home() const { return root() / "data"; }
    [[nodiscard]] std::filesystem::path home() const { return root() / "home"; }
    [[nodiscard]] std::filesystem::path data_root() const {
        return data_home() / "VantoraLauncher";
    }
    // Writes a file (creating parents) below root() and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& content) const;
    // A stand-in executable below root(): a script with this body (run by /bin/sh unless it
    // starts with its own "#!" line), mode 0755.
    std::filesystem::path write_script(const std::filesystem::path& relative,
                                       const std::string& body) const;

  private:
    TempFolder folder_;
    ScopedEnv xdg_data_home_;
    ScopedEnv home_;
};

}  // namespace vantora::testing
