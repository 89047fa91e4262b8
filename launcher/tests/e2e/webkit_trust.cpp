/*
 * Lets WebKit trust a test CA: enter_private_mount_namespace records the starting mount namespace
 * and moves into a new private one, then WebKitTrust bind-mounts a joined copy of the system
 * bundle and the CA over the system path and detaches it on destruction. If the enter call has not
 * succeeded first, the recorded namespace is empty and WebKitTrust mounts nothing.
 */
#include "e2e/webkit_trust.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>

namespace vantora::testing::e2e {

namespace fs = std::filesystem;

namespace {

const fs::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Yields an empty path when the link cannot be read, which in_private_namespace counts as not
// private.
fs::path mount_namespace() {
    std::error_code error;
    return fs::read_symlink("/proc/self/ns/mnt", error);
}

// The namespace the process started in: never changed.
fs::path original_namespace;

// Only a namespace of our own may be changed.
bool in_private_namespace() {
    const fs::path now = mount_namespace();
    return !original_namespace.empty() && !now.empty() && now != original_namespace;
}

}  // namespace

std::expected<void, std::string> enter_private_mount_namespace() {
    original_namespace = mount_namespace();
    if (original_namespace.empty()) return std::unexpected("no /proc/self/ns/mnt");
    if (::unshare(CLONE_NEWNS) != 0) return std::unexpected(system_error("unshare(CLONE_NEWNS)"));
    // Marks every mount private so the later bind mount does not propagate out of this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::unexpected(system_error("mount --make-rprivate /"));
    return {};
}

WebKitTrust::WebKitTrust(const fs::path& ca_file, const fs::path& scratch) {
    if (!in_private_namespace()) {
        problem_ = "the test process has no mount namespace of its own (run it as root)";
        return;
    }
    const fs::path bundle = scratch / "ca-certificates.crt";
    // The newline keeps the CA's first line from joining the bundle's last line.
    std::ofstream(bundle, std::ios::binary) << slurp(system_bundle) << "\n" << slurp(ca_file);
    if (::mount(bundle.c_str(), system_bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        problem_ = system_error("bind mount of the CA bundle");
        return;
    }
    mounted_ = true;
}

WebKitTrust::~WebKitTrust() {
    // A lazy detach, so the unmount goes through even while the bundle file is still open.
    if (mounted_) ::umount2(system_bundle.c_str(), MNT_DETACH);
}

}  // namespace vantora::testing::e2e
