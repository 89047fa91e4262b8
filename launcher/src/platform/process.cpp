// Child processes through posix_spawn, and threads whose stack size and name are set.
#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace vantora::process {

namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child starts with no signal blocked and every signal at its default, whatever the
    // launcher's threads had set (curl, for one, ignores SIGPIPE).
    int reset_signals() {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &none)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return rc;
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    // The child gets the three standard streams and nothing else of the launcher: its sockets
    // (the HTTP pool's kept-alive connections among them) and files are not close-on-exec.
    int close_inherited_descriptors() {
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    int change_folder(const std::filesystem::path& folder) {
        return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    }
    int silence_streams() {
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return rc;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) return rc;
        return ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    // glibc's posix_spawn reports a failed chdir or exec as its result, not as a child that
    // exits 127.
    int spawn(pid_t& pid, const std::filesystem::path& program, char* const argv[]) {
        return ::posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv, environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The system's own text, beneath the program or folder that it is about.
std::unexpected<Error> system_failure(const std::filesystem::path& what, int error_number) {
    return std::unexpected(Error(std::strerror(error_number)).context(what.string()));
}

// As on Windows, the child's working folder plays no part in finding the program: the child
// changes folder before the program is looked up, so a relative path is made absolute from the
// launcher's own current folder first. A bare name is still looked up in PATH.
Result<std::filesystem::path> program_to_run(const std::filesystem::path& program) {
    if (program.is_absolute() || !program.has_parent_path()) return program;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(program, error);
    if (error) return std::unexpected(Error(error.message()).context(program.string()));
    return absolute;
}

// Keeps at most 15 bytes (the kernel's limit) without cutting a UTF-8 character in two.
std::string thread_name(std::string name) {
    constexpr std::size_t limit = 15;
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* run_thread(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    ::pthread_setname_np(::pthread_self(), start->name.c_str());
    start->body();
    return nullptr;
}

}  // namespace

int Child::wait() {
    if (status_) return *status_;
    int raw = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(static_cast<pid_t>(pid_), &raw, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return -1;
    status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return *status_;
}

Result<Child> start(const Spec& spec) {
    auto program = program_to_run(spec.program);
    if (!program) return std::unexpected(std::move(program.error()));
    std::vector<std::string> words;
    words.reserve(spec.args.size() + 1);
    words.push_back(program->string());
    words.insert(words.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // posix_spawn gives only an errno; a missing folder is named here rather than blamed on the
    // program.
    if (spec.working_dir) {
        struct stat folder {};
        if (::stat(spec.working_dir->c_str(), &folder) != 0)
            return system_failure(*spec.working_dir, errno);
        if (!S_ISDIR(folder.st_mode)) return system_failure(*spec.working_dir, ENOTDIR);
    }

    SpawnSetup setup;
    if (int rc = setup.reset_signals()) return system_failure(*program, rc);
    if (spec.working_dir) {
        if (int rc = setup.change_folder(*spec.working_dir)) return system_failure(*program, rc);
    }
    if (spec.quiet) {
        if (int rc = setup.silence_streams()) return system_failure(*program, rc);
    }
    if (int rc = setup.close_inherited_descriptors()) return system_failure(*program, rc);
    pid_t pid = 0;
    if (int rc = setup.spawn(pid, *program, argv.data())) return system_failure(*program, rc);
    return Child(static_cast<std::uint32_t>(pid));
}

Result<int> run_to_completion(const Spec& spec) {
    auto child = start(spec);
    if (!child) return std::unexpected(std::move(child.error()));
    return child->wait();
}

// std::thread cannot be given a stack size, so the body runs on a pthread of its own and the
// std::thread handed back only joins it: joining or detaching that handle then works as usual.
Result<std::thread> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (int rc = ::pthread_attr_init(&attributes)) return fail("thread {}: {}", name, std::strerror(rc));
    const std::size_t stack = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
    int rc = ::pthread_attr_setstacksize(&attributes, stack);
    pthread_t worker{};
    auto start = std::make_unique<ThreadStart>(ThreadStart{thread_name(name), std::move(body)});
    if (rc == 0) rc = ::pthread_create(&worker, &attributes, run_thread, start.get());
    ::pthread_attr_destroy(&attributes);
    if (rc != 0) return fail("thread {}: {}", name, std::strerror(rc));
    start.release();  // now owned by run_thread
    try {
        return std::thread([worker] { ::pthread_join(worker, nullptr); });
    } catch (const std::system_error& e) {
        ::pthread_detach(worker);
        return fail("thread {}: {}", name, e.what());
    }
}

}  // namespace vantora::process
