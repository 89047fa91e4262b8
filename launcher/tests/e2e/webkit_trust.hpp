// WebKit's TLS trusts only the system bundle and ignores SSL_CERT_FILE. The journey's sign-in
// window loads the stand-in Microsoft pages over https, so the test process moves into a mount
// namespace of its own and lays a copy of the bundle plus the test CA over the system file:
// the change is seen by this process and its children only and leaves the machine untouched.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vantora::testing::e2e {

// Call at the start of main, while the process has a single thread: every later thread and
// child shares the private namespace. An error when the system refuses it (not root).
std::expected<void, std::string> enter_private_mount_namespace();

// While alive, the system bundle that WebKit reads also trusts `ca_file`.
class WebKitTrust {
public:
    WebKitTrust(const std::filesystem::path& ca_file, const std::filesystem::path& scratch);
    ~WebKitTrust();
    WebKitTrust(const WebKitTrust&) = delete;
    WebKitTrust& operator=(const WebKitTrust&) = delete;

    // Empty when the bundle is in place, else why not.
    [[nodiscard]] const std::string& problem() const { return problem_; }

private:
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace vantora::testing::e2e
