// Makes a folder the process's current folder for a scope and goes back to the old one after.
#pragma once

#include <filesystem>

namespace vantora::testing {

class ScopedCurrentFolder {
  public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  private:
    std::filesystem::path saved_;
};

}  // namespace vantora::testing
