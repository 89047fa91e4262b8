// Makes the calling thread of a root test process honour file permissions as an ordinary user
// would: the capabilities that let root pass over them leave its effective set for a scope.
// Capabilities belong to each thread, so the rest of the process (servers, other tests) keeps
// them.
#pragma once

#include <linux/capability.h>

#include <array>
#include <string>

namespace vantora::testing {

class WithoutFileCapabilities {
  public:
    WithoutFileCapabilities();
    ~WithoutFileCapabilities();
    WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
    WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;

    // False when the capabilities could not be changed; problem() then says why.
    [[nodiscard]] bool dropped() const { return dropped_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }

  private:
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> saved_{};
    bool dropped_ = false;
    std::string problem_;
};

}  // namespace vantora::testing
