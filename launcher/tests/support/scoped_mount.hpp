// Mounts that only a test sees: the test process moves into a mount namespace of its own (it
// runs as root), so that what it mounts there the machine and the other tests never see.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace vantora::testing {

// Moves the whole process into a mount namespace of its own. A namespace entered later would
// hold only the thread that entered it, so a test file that mounts registers this once, to run
// before any test (and any thread) starts:
//   const auto* const namespace_of_our_own =
//       ::testing::AddGlobalTestEnvironment(new testing::PrivateMountNamespace);
class PrivateMountNamespace : public ::testing::Environment {
  public:
    void SetUp() override;
};

// A mount over a test's folder, undone at the end of the scope.
class ScopedMount {
  public:
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    // False when the mount could not be made; problem() then says why. Without root that is a
    // reason to skip; as root the constructor has already failed the test.
    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }

  protected:
    explicit ScopedMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Makes one mount(2) call on the folder, created first when missing; the first call that
    // succeeds makes it mounted. False, with problem() set and the test failed, when it fails.
    bool mount(const char* source, const char* type, unsigned long flags,
               const std::string& options);
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace vantora::testing
