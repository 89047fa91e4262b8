// A stand-in for another process that changes the disk at the worst moment, without a race: the
// code under test runs in a child process traced with ptrace(2), stopped right after the system
// call that first looks at an entry of a given name (a stat of it) returns, while the test
// changes the disk; then it goes on. Needs the right to trace one's own child.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantora::testing {

struct PausedRun {
    std::string problem;  // why the child could not be run and traced; empty when it was
    bool paused = false;  // the look-up came, and `meanwhile` ran
    std::string output;   // what `body` gave
};

// Runs `body` in a child process. The first time a stat by the child of an entry named `name`
// (in whatever folder) returns, runs `meanwhile` here while the child waits, then lets the
// child finish without tracing it further.
[[nodiscard]] PausedRun run_pausing_after_lookup(std::string_view name,
                                                 const std::function<void()>& meanwhile,
                                                 const std::function<std::string()>& body);

}  // namespace vantora::testing
