// A launcher started with a standard stream closed hands its programs the null device there,
// never a file of its own.
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/sandbox.hpp"

namespace {

namespace process = vantora::process;

// Runs in the death test's own process: closes the streams, mends them, opens a file as the
// launcher would, and ends with the status of a started program that checks what it inherited.
[[noreturn]] void start_a_program_without(const std::vector<int>& closed, const std::string& file) {
    for (const int descriptor : closed) close(descriptor);
    if (!vantora::ensure_standard_streams()) _exit(20);
    if (open(file.c_str(), O_RDWR | O_CREAT, 0600) == -1) _exit(21);
    std::string check = "for n in";
    for (const int descriptor : closed) check += " " + std::to_string(descriptor);
    check += "; do [ \"$(readlink /proc/$$/fd/$n)\" = /dev/null ] || exit 1; done";
    process::Spec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", check};
    auto child = process::start(spec);
    _exit(child ? child->wait() : 22);
}

TEST(StandardStreams, AClosedStreamBecomesTheNullDeviceForStartedPrograms) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const vantora::testing::Sandbox sandbox;
    const std::string file = (sandbox.root() / "launcher-file").string();
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        EXPECT_EXIT(start_a_program_without(closed, file), ::testing::ExitedWithCode(0), "");
    }
}

TEST(StandardStreams, OpenStreamsAreLeftAsTheyAre) {
    const int before = dup(STDOUT_FILENO);
    ASSERT_NE(before, -1);
    ASSERT_TRUE(vantora::ensure_standard_streams());
    struct stat kept {
    }, original{};
    ASSERT_EQ(fstat(STDOUT_FILENO, &kept), 0);
    ASSERT_EQ(fstat(before, &original), 0);
    EXPECT_EQ(kept.st_ino, original.st_ino);
    EXPECT_EQ(kept.st_dev, original.st_dev);
    close(before);
}

}  // namespace
