/*
 * Creates a temporary folder with data and home folders below it, and points XDG_DATA_HOME and
 * HOME at them; write and write_script place files beneath that folder.
 */
#include "support/sandbox.hpp"

#include <fstream>
#include <stdexcept>

namespace vantora::testing {

namespace fs = std::filesystem;

namespace {
fs::path created(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}
}  // namespace

// Members initialise in declaration order, so folder_ exists before the two variables are pointed
// into it.
Sandbox::Sandbox()
    : folder_("vantora-sandbox"),
      xdg_data_home_("XDG_DATA_HOME", created(folder_.path() / "data").string()),
      home_("HOME", created(folder_.path() / "home").string()) {}

fs::path Sandbox::write(const fs::path& relative, const std::string& content) const {
    const fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing before the check makes a failed final flush throw instead of leaving a short file.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

fs::path Sandbox::write_script(const fs::path& relative, const std::string& body) const {
    const bool has_interpreter = body.starts_with("#!");
    // A body without its own #! line gets /bin/sh; a newline is always appended.
    const fs::path path = write(relative, (has_interpreter ? "" : "#!/bin/sh\n") + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

}  // namespace vantora::testing
