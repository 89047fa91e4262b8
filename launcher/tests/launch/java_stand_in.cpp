/*
 * Writes a POSIX shell script that acts as a Java executable for tests, and provides helpers that
 * read back what the script recorded. The script writes its arguments and working folder to
 * temporary files and renames them into place. wait_for_launch polls for the renamed .cwd file, so
 * it only reads finished files. release_launch creates the .release file that the script loops on
 * before it exits.
 */
#include "launch/java_stand_in.hpp"

#include <fstream>
#include <thread>

#include "support/read_back.hpp"

namespace vantora::testing::launch {

namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes so that paths containing spaces reach the shell as one word.
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string recording_java_script(const fs::path& record, int exit_status,
                                  const fs::path& probe_log) {
    const std::string base = record.string();
    const std::string log_probe =
        probe_log.empty() ? "" : "echo probe >> " + shell_quoted(probe_log.string()) + "; ";
    // The .args file is renamed before the .cwd file, so once .cwd exists, both files are
    // complete. wait_for_launch depends on that order.
    return "#!/bin/sh\n"
           "if [ \"$#\" = 1 ] && [ \"$1\" = -version ]; then " +
           log_probe +
           "exit 0; fi\n"
           "pwd > " +
           shell_quoted(base + ".cwd.tmp") +
           "\n"
           "printf '%s\\0' \"$@\" > " +
           shell_quoted(base + ".args.tmp") +
           "\n"
           "mv " +
           shell_quoted(base + ".args.tmp") + " " + shell_quoted(base + ".args") +
           "\n"
           "mv " +
           shell_quoted(base + ".cwd.tmp") + " " + shell_quoted(base + ".cwd") +
           "\n"
           "while [ ! -e " +
           shell_quoted(base + ".release") +
           " ]; do sleep 0.05; done\n"
           "exit " +
           std::to_string(exit_status) + "\n";
}

RecordedLaunch wait_for_launch(const fs::path& record, std::chrono::milliseconds budget) {
    const fs::path args_file = record.string() + ".args";
    const fs::path cwd_file = record.string() + ".cwd";
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!fs::exists(cwd_file)) {
        if (std::chrono::steady_clock::now() > deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RecordedLaunch launch;
    const std::string raw = slurp(args_file);
    std::size_t start = 0;
    // printf '%s\0' ends every argument with a NUL, so each NUL closes one argument. For example,
    // "a\0b\0" gives {"a", "b"}, and a file with no NUL gives no arguments.
    for (std::size_t end = raw.find('\0'); end != std::string::npos; end = raw.find('\0', start)) {
        launch.args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    std::string cwd = slurp(cwd_file);
    if (cwd.ends_with('\n')) cwd.pop_back();
    launch.working_dir = cwd;
    return launch;
}

void release_launch(const fs::path& record) {
    std::ofstream(record.string() + ".release").put('1');
}

}  // namespace vantora::testing::launch
