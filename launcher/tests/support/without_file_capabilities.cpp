/*
 * Clears three file-permission overrides from the calling thread's effective capability set, using
 * raw capget and capset calls. The previous sets are kept so the destructor can put them back.
 * Failures are recorded in problem_ rather than thrown.
 */
#include "support/without_file_capabilities.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantora::testing {

namespace {

// pid 0: the calling thread alone.
__user_cap_header_struct this_thread() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }

std::string system_error(const std::string& what) {
    return what + ": " + std::error_code(errno, std::generic_category()).message();
}

}  // namespace

WithoutFileCapabilities::WithoutFileCapabilities() {
    auto header = this_thread();
    if (::syscall(SYS_capget, &header, saved_.data()) != 0) {
        problem_ = system_error("capget");
        return;
    }
    auto reduced = saved_;
    // Capabilities are bits spread over 32-bit words; for example, CAP_DAC_READ_SEARCH (2) clears
    // bit 2 of word 0. Only the effective set changes, so the permitted set still allows the
    // restore.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        reduced[static_cast<std::size_t>(capability / 32)].effective &=
            ~(1u << static_cast<unsigned>(capability % 32));
    if (::syscall(SYS_capset, &header, reduced.data()) != 0) {
        problem_ = system_error("capset");
        return;
    }
    dropped_ = true;
}

WithoutFileCapabilities::~WithoutFileCapabilities() {
    // There is nothing to restore when the drop never happened.
    if (!dropped_) return;
    auto header = this_thread();
    (void)::syscall(SYS_capset, &header, saved_.data());
}

}  // namespace vantora::testing
