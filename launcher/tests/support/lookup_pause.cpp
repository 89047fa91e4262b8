/*
 * Forks a child that asks to be traced and stops itself. The parent steps it from one system-call
 * stop to the next until a stat of the given name returns, runs `meanwhile` while the child sits
 * at that return, then detaches so the child finishes untraced. The body's result comes back
 * through a pipe, and the child's exit status decides whether the run counts as good.
 */
#include "support/lookup_pause.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace vantora::testing {

namespace {

// The child's exit status when PTRACE_TRACEME fails; the parent then sees an exit instead of the
// SIGSTOP stop and reports the run as untraceable.
constexpr int untraceable_status = 3;

// The system calls that look at an entry by name, their path being the second argument.
bool is_lookup(std::uint64_t number) { return number == SYS_newfstatat || number == SYS_statx; }

// True when the child's string at `address` is exactly `name`.
bool child_string_is(pid_t child, std::uint64_t address, std::string_view name) {
    // Reads one byte past the name so the terminating NUL can be checked: with name "mods", the
    // path "mods/x" reads "mods/" and fails, so only a path equal to the name matches.
    std::vector<char> read(name.size() + 1);
    iovec local{read.data(), read.size()};
    iovec remote{reinterpret_cast<void*>(address), read.size()};
    return ::process_vm_readv(child, &local, 1, &remote, 1, 0) ==
               static_cast<ssize_t>(read.size()) &&
           std::string_view(read.data(), name.size()) == name && read.back() == '\0';
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // Interrupted writes retry; any other failure or a zero write gives up silently, leaving
        // less output.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Ends at end of file, which comes once every write end is closed, or at the first read
        // error.
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Follows the child, stopped at its start, from system call to system call until the look-up
// of `name` has returned and `meanwhile` has run; then lets it go. Gives why it could not, and
// sets `ended` to the child's wait status if it ended meanwhile.
std::string trace_until_lookup(pid_t child, std::string_view name,
                               const std::function<void()>& meanwhile, bool& paused,
                               std::optional<int>& ended) {
    // TRACESYSGOOD marks system-call stops as SIGTRAP|0x80 so they differ from real SIGTRAPs;
    // EXITKILL kills the child if this process dies while tracing it.
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno);
    bool looking = false;
    int pending_signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, pending_signal) != 0)
            return std::string("PTRACE_SYSCALL: ") + std::strerror(errno);
        pending_signal = 0;
        int status = 0;
        if (::waitpid(child, &status, 0) != child)
            return std::string("waitpid: ") + std::strerror(errno);
        if (!WIFSTOPPED(status)) {
            ended = status;
            return {};
        }
        // A stop that is not a system call carries a signal meant for the child; it is handed back
        // on the next resume instead of being swallowed.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending_signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0)
            return std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno);
        // Entry and exit stops alternate, so the exit after a matching entry is that look-up's
        // return; any other entry clears the flag.
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            looking = is_lookup(call.entry.nr) && child_string_is(child, call.entry.args[1], name);
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && looking) {
            // The child is held at the return here: its stat has finished but it has not yet acted
            // on the result.
            meanwhile();
            paused = true;
            if (::ptrace(PTRACE_DETACH, child, nullptr, 0) != 0)
                return std::string("PTRACE_DETACH: ") + std::strerror(errno);
            return {};
        }
    }
}

}  // namespace

PausedRun run_pausing_after_lookup(std::string_view name, const std::function<void()>& meanwhile,
                                   const std::function<std::string()>& body) {
    PausedRun run;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        run.problem = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.problem = std::string("fork: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return run;
    }
    if (child == 0) {
        ::close(output[0]);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(untraceable_status);
        ::raise(SIGSTOP);
        write_all(output[1], body());
        ::_exit(0);
    }
    ::close(output[1]);
    std::optional<int> ended;
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSTOPPED(status)) {
        run.problem = trace_until_lookup(child, name, meanwhile, run.paused, ended);
        // Killing the child on a tracing failure closes its pipe end and lets the read and wait
        // below finish.
        if (!run.problem.empty()) ::kill(child, SIGKILL);
    } else {
        run.problem = "the child could not be traced (wait status " + std::to_string(status) + ")";
        ended = status;
    }
    // The parent closed its write end, so this read ends once the child has exited.
    run.output = read_all(output[0]);
    ::close(output[0]);
    if (!ended && ::waitpid(child, &status, 0) == child) ended = status;
    if (run.problem.empty() && !(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0))
        run.problem = "the child did not end well";
    return run;
}

}  // namespace vantora::testing
