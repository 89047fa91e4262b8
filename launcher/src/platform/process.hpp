// Child processes and named threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vantora::process {

struct Spec {
    std::filesystem::path program;
    std::vector<std::string> args;                    // not counting the program itself
    std::optional<std::filesystem::path> working_dir;  // else the current folder
    bool quiet = false;  // standard input empty, output and error discarded (else inherited)
};

// A started child. Its owner waits for it; nothing ends it.
class Child {
public:
    [[nodiscard]] std::uint32_t pid() const { return pid_; }
    // Blocks until the child has ended; its exit status (128 + signal when killed). A second
    // call gives the same status; -1 when the child cannot be waited for.
    int wait();

    explicit Child(std::uint32_t pid) : pid_(pid) {}

private:
    std::uint32_t pid_;
    std::optional<int> status_;
};

// Starts the program with the inherited environment and the three standard streams; no other
// descriptor of the launcher reaches it. A relative path names the program below
// the launcher's current folder, whatever the child's working folder; a bare name is looked up
// in PATH. A program that cannot be started (missing, not executable) or a working folder that
// is not there is an error naming it, whose cause is the system's own text.
[[nodiscard]] Result<Child> start(const Spec& spec);
// Starts and waits; the exit status.
[[nodiscard]] Result<int> run_to_completion(const Spec& spec);

// Starts a thread with a name (at most 15 bytes are kept) and a stack size; the caller joins
// or detaches the handle as with any std::thread.
[[nodiscard]] Result<std::thread> start_thread(std::string name, std::size_t stack_bytes,
                                               std::function<void()> body);

}  // namespace vantora::process
