// Sets (or unsets) one environment variable for a scope and puts the old value back after.
#pragma once

#include <optional>
#include <string>

namespace vantora::testing {

class ScopedEnv {
  public:
    // value none: the variable is unset for the scope.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace vantora::testing
