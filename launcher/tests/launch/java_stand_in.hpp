// Stand-ins for a Java executable: scripts that answer the "-version" probe and, when started as
// the game, record their arguments and working folder and run until the test lets them end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantora::testing::launch {

// Answers the probe with status 0 and does nothing else.
inline const std::string working_java_script = "#!/bin/sh\nexit 0\n";
// Fails the probe.
inline const std::string broken_java_script = "#!/bin/sh\nexit 1\n";

// A game stand-in. The probe ("-version" alone) exits 0. Started otherwise, it writes its
// arguments (one per NUL-ended record) to `<record>.args` and its working folder to
// `<record>.cwd`, then waits until `<record>.release` exists and exits with `exit_status`.
// With a `probe_log`, every probe appends a line "probe" to it.
std::string recording_java_script(const std::filesystem::path& record, int exit_status = 0,
                                  const std::filesystem::path& probe_log = {});

// What a recording stand-in wrote, once it has written it (empty at the budget's end).
struct RecordedLaunch {
    std::vector<std::string> args;
    std::filesystem::path working_dir;
};
RecordedLaunch wait_for_launch(const std::filesystem::path& record,
                               std::chrono::milliseconds budget = std::chrono::seconds(20));
// Lets a recording stand-in end.
void release_launch(const std::filesystem::path& record);

}  // namespace vantora::testing::launch
