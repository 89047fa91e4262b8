/*
 * PrivateMountNamespace::SetUp tries once to move a single-threaded root process into a mount
 * namespace of its own. It records in file-level state either that this worked or why it did not.
 * ScopedMount::mount checks that state before each mount, so a test without the namespace gets the
 * stored reason and never mounts on the machine. The destructor detaches any mount that was made.
 */
#include "support/scoped_mount.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantora::testing {

namespace fs = std::filesystem;

namespace {

// Set once the process has a namespace of its own; the reason otherwise.
bool namespace_entered = false;
// Remains the reason when SetUp never ran, meaning no environment was registered.
std::string namespace_problem = "PrivateMountNamespace is not registered in this test file";

std::string system_error(const std::string& what) {
    return what + ": " + std::error_code(errno, std::generic_category()).message();
}

std::size_t thread_count() {
    std::error_code error;
    std::size_t count = 0;
    // Each entry under /proc/self/task is one thread. A listing that cannot be opened counts 0,
    // which also blocks the unshare.
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

}  // namespace

void PrivateMountNamespace::SetUp() {
    if (namespace_entered) return;  // a repeated run of the tests
    if (::geteuid() != 0) {
        namespace_problem = "a mount of its own needs root";
        return;
    }
    if (thread_count() != 1) {
        namespace_problem = "the process already runs several threads";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        namespace_problem = system_error("unshare(CLONE_NEWNS)");
        return;
    }
    // Mounts of the machine still reach the process; its own never leave it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        namespace_problem = system_error("mount --make-rslave /");
        return;
    }
    namespace_entered = true;
}

ScopedMount::~ScopedMount() {
    // MNT_DETACH unmounts lazily, even while the folder is still busy.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool ScopedMount::mount(const char* source, const char* type, unsigned long flags,
                        const std::string& options) {
    if (!namespace_entered) {
        problem_ = namespace_problem;
        // Without root, a missing namespace is an expected skip, so only a root run fails the
        // test.
        if (::geteuid() == 0) ADD_FAILURE() << "no mount: " << problem_;
        return false;
    }
    std::error_code error;
    fs::create_directories(folder_, error);
    if (::mount(source, folder_.c_str(), type, flags,
                options.empty() ? nullptr : options.c_str()) != 0) {
        problem_ = system_error("mount on " + folder_.string());
        ADD_FAILURE() << "no mount: " << problem_;
        return false;
    }
    mounted_ = true;
    return true;
}

}  // namespace vantora::testing
