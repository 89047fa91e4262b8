// A disk that really fills: a tmpfs of a few bytes' room mounted over a test's folder, in a
// mount namespace of the test process's own, so that writes there fail with "No space left on
// device" while the machine and the other tests see nothing of it. Needs root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantora::testing {

// Moves the whole process into a mount namespace of its own. A namespace entered later would
// hold only the thread that entered it, so a test file that uses SmallDisk registers this once,
// to run before any test (and any thread) starts:
//   const auto* const namespace_of_our_own =
//       ::testing::AddGlobalTestEnvironment(new testing::PrivateMountNamespace);
class PrivateMountNamespace : public ::testing::Environment {
  public:
    void SetUp() override;
};

class SmallDisk {
  public:
    // Creates `folder` when missing and mounts a tmpfs of `bytes` over it.
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when the disk could not be mounted; problem() then says why. Without root that is a
    // reason to skip; as root the constructor has already failed the test.
    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    // Gives the disk more (or less) room, keeping what it holds; fails the test when it cannot.
    void resize(std::uint64_t bytes);

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace vantora::testing
