#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantora {

namespace {

constexpr const char* null_device = "/dev/null";

bool is_closed(int descriptor) { return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

Result<void> ensure_standard_streams() {
    // In rising order: the lower streams are open by then, and a new descriptor takes the lowest
    // free number, the one that is closed.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!is_closed(descriptor)) continue;
        if (open(null_device, O_RDWR) == -1)
            return fail("flux standard {} fermé et {} inaccessible : {}", descriptor, null_device,
                        std::strerror(errno));
    }
    return {};
}

}  // namespace vantora
