// Companion application builds made in the test: zip and tar.gz archives of a few files or
// links, and stand-in executables (shell scripts) that note where they ran.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantora::testing::apps {

struct PackedFile {
    std::string name;  // stored as given, "../x" included
    std::string content;
    unsigned mode = 0644;
    bool symlink = false;  // a symbolic link whose target is `content`
};

[[nodiscard]] std::string pack_zip(const std::vector<PackedFile>& files);
[[nodiscard]] std::string pack_tar_gz(const std::vector<PackedFile>& files);
// A zip as tools on Windows make it: every entry made by MS-DOS, with no Unix mode at all (the
// files' modes are dropped).
[[nodiscard]] std::string pack_zip_without_modes(const std::vector<PackedFile>& files);

// A script that appends its working folder to `ran_log`, then, when `gate` is given, waits for
// that file to appear (for at most ten seconds) before it exits.
[[nodiscard]] std::string stand_in_app(const std::filesystem::path& ran_log,
                                       const std::filesystem::path& gate = {});

}  // namespace vantora::testing::apps
