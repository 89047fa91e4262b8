// Gives a test its own temporary data folder: XDG_DATA_HOME and HOME point into a fresh
// folder that is removed afterwards. The data root is then data_home() / "VantoraLauncher".
#pragma once

#include <filesystem>
#include <string>

namespace vantora::testing {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }  // the temp folder
    [[nodiscard]] std::filesystem::path data_home() const { return root_ / "data"; }
    [[nodiscard]] std::filesystem::path data_root() const { return data_home() / "VantoraLauncher"; }
    // Writes a file (creating parents) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;
    // A stand-in executable: a shell script with this body, mode 0755.
    std::filesystem::path write_script(const std::filesystem::path& relative, const std::string& body) const;

private:
    std::filesystem::path root_;
    std::string saved_xdg_, saved_home_;
    bool had_xdg_ = false, had_home_ = false;
};

}  // namespace vantora::testing
