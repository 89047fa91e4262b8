// Child processes (with /bin/sh stand-ins) and threads with a name and a stack size.
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_current_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace process = vantora::process;
using vantora::testing::Sandbox;

// Gives the outermost error text of a failed result, or "(no error)" on success, so that an
// assertion message always prints something readable.
std::string error_of(const auto& result) {
    return result ? "(no error)" : result.error().outermost();
}

// Gives the whole error chain, or an empty vector on success, so comparing it against an expected
// chain also fails when the call unexpectedly succeeded.
std::vector<std::string> chain_of(const auto& result) {
    return result ? std::vector<std::string>{} : result.error().chain();
}

// A missing or unreadable output file becomes the text "(unreadable)", which then fails the string
// comparison instead of throwing.
std::string read(const fs::path& path) {
    return vantora::files::read_file(path).value_or("(unreadable)");
}

// The script prints each argument between brackets, so the empty one shows as "[]". "$HOME", "*"
// and "-n" coming back unchanged shows that no shell expands or parses the list before the program
// gets it.
TEST(StartProcess, PassesArgumentsVerbatim) {
    Sandbox sandbox;
    const fs::path out = sandbox.root() / "args.txt";
    // OUT is set before the start because the child inherits the launcher's environment. It is
    // unset before any assertion, so a failure still leaves the environment as it was.
    const fs::path script = sandbox.write_script(
        "bin/args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT\"");
    ::setenv("OUT", out.c_str(), 1);
    const std::vector<std::string> args = {"with space", "quote\"d", "'single'", "",    "$HOME",
                                           "*",          "-n",       "é …",      "a\\b"};
    // The braces fill the spec in order: program, arguments, working folder (nullopt keeps the
    // launcher's own), and the quiet flag.
    auto status = process::run_to_completion({script, args, std::nullopt, false});
    ::unsetenv("OUT");
    // value_or(-1) turns a start failure into -1, which can never equal the expected status.
    ASSERT_EQ(status.value_or(-1), 0) << error_of(status);
    EXPECT_EQ(read(out),
              "[with space]\n[quote\"d]\n['single']\n[]\n[$HOME]\n[*]\n[-n]\n[é …]\n[a\\b]\n");
}

// The folder name holds a space, so it must reach the child intact. where.txt and mark.txt are
// relative, so both land in the folder only if the child really runs there.
TEST(StartProcess, RunsInTheWorkingFolderWithTheInheritedEnvironment) {
    Sandbox sandbox;
    const fs::path folder = sandbox.root() / "game dir";
    fs::create_directories(folder);
    const fs::path script = sandbox.write_script(
        "bin/where", "pwd > where.txt; printf %s \"$VANTORA_TEST_MARK\" > mark.txt");
    ::setenv("VANTORA_TEST_MARK", "inherited", 1);
    auto status = process::run_to_completion({script, {}, folder, false});
    ::unsetenv("VANTORA_TEST_MARK");
    ASSERT_EQ(status.value_or(-1), 0) << error_of(status);
    // The expected value is the canonical form because pwd prints the resolved folder, and the
    // sandbox root may lie behind a symbolic link.
    EXPECT_EQ(read(folder / "where.txt"), fs::canonical(folder).string() + "\n");
    EXPECT_EQ(read(folder / "mark.txt"), "inherited");
}

TEST(StartProcess, ExitStatusAndSignals) {
    Sandbox sandbox;
    struct Case {
        const char* body;
        int status;
    };
    // A child ended by a signal reports 128 plus the signal number: TERM (15) gives 143 and KILL
    // (9) gives 137.
    const Case cases[] = {{"exit 0", 0},
                          {"exit 3", 3},
                          {"exit 255", 255},
                          {"kill -TERM $$", 128 + 15},
                          {"kill -KILL $$", 128 + 9}};
    for (const auto& c : cases) {
        // Each case overwrites the same script path before running it.
        const fs::path script = sandbox.write_script("bin/status", c.body);
        EXPECT_EQ(process::run_to_completion({script, {}, std::nullopt, false}).value_or(-1),
                  c.status)
            << c.body;
    }
}

// The second wait must return the status kept from the first. The child printing $$ equal to pid()
// shows the script runs in the very process that start created.
TEST(StartProcess, ChildKnowsItsPidAndWaitingTwiceGivesTheSameStatus) {
    Sandbox sandbox;
    const fs::path out = sandbox.root() / "pid.txt";
    const fs::path script = sandbox.write_script("bin/pid", "printf %s $$ > \"$1\"; exit 7");
    auto child = process::start({script, {out.string()}, std::nullopt, false});
    ASSERT_TRUE(child) << error_of(child);
    EXPECT_EQ(child->wait(), 7);
    EXPECT_EQ(child->wait(), 7);
    EXPECT_EQ(read(out), std::to_string(child->pid()));
}

TEST(StartProcess, ProgramThatCannotStartIsAnErrorNotAChild) {
    Sandbox sandbox;
    const fs::path missing = sandbox.root() / "no-such-program";
    // The file is written with plain write rather than write_script, so it lacks the execute
    // permission that makes the start fail.
    const fs::path not_executable = sandbox.write("plain.sh", "#!/bin/sh\nexit 0\n");
    struct Case {
        process::Spec spec;
        std::vector<std::string> chain;  // what could not be had, then the system's own text
    };
    // The cases are a missing program, a file without execute permission, a folder as the program,
    // a missing working folder, and a file given as the working folder. In the last two the first
    // entry names the folder, not the program.
    const Case cases[] = {
        {{missing, {}, std::nullopt, false}, {missing.string(), "No such file or directory"}},
        {{not_executable, {}, std::nullopt, false}, {not_executable.string(), "Permission denied"}},
        {{sandbox.root(), {}, std::nullopt, false}, {sandbox.root().string(), "Permission denied"}},
        {{"/bin/sh", {"-c", "exit 0"}, sandbox.root() / "absent", false},
         {(sandbox.root() / "absent").string(), "No such file or directory"}},
        {{"/bin/sh", {"-c", "exit 0"}, not_executable, false},
         {not_executable.string(), "Not a directory"}},
    };
    // start and run_to_completion must fail with the same chain for each case.
    for (const auto& c : cases) {
        EXPECT_EQ(chain_of(process::start(c.spec)), c.chain);
        EXPECT_EQ(chain_of(process::run_to_completion(c.spec)), c.chain);
    }
}

// As on Windows, the child's working folder plays no part in finding the program: a relative
// path names the file below the launcher's own current folder.
TEST(StartProcess, RelativeProgramIsFoundFromTheLaunchersFolder) {
    // Two scripts share the relative path jre/bin/java, one below launcher and one below game.
    // Whichever one writes its mark shows where the relative path was resolved.
    Sandbox sandbox;
    sandbox.write_script("launcher/jre/bin/java", "printf launcher > \"$1\"");
    sandbox.write_script("game/jre/bin/java", "printf game > \"$1\"");
    const fs::path game = sandbox.root() / "game";
    const fs::path out = sandbox.root() / "which.txt";
    vantora::testing::ScopedCurrentFolder in_launcher(sandbox.root() / "launcher");
    for (const char* program : {"jre/bin/java", "./jre/bin/java"}) {
        // Removing the output first keeps the previous iteration's "launcher" from passing this
        // one.
        fs::remove(out);
        auto status = process::run_to_completion({program, {out.string()}, game, false});
        ASSERT_EQ(status.value_or(-1), 0) << error_of(status);
        EXPECT_EQ(read(out), "launcher") << program;
    }
    // The error names the absolute path built from the launcher's current folder, not from the
    // game folder.
    EXPECT_EQ(chain_of(process::start({"jre/bin/absent", {}, game, false})),
              (std::vector<std::string>{(fs::current_path() / "jre/bin/absent").string(),
                                        "No such file or directory"}));
}

// A bare name is looked up in PATH, wherever the child is to run.
TEST(StartProcess, BareNameIsLookedUpInPath) {
    Sandbox sandbox;
    const fs::path out = sandbox.root() / "ran.txt";
    sandbox.write_script("tools/vantora-test-tool", "printf ran > \"$1\"");
    // PATH puts the tools folder first and keeps the usual system folders, so the script's own
    // commands are still found.
    vantora::testing::ScopedEnv path("PATH",
                                     (sandbox.root() / "tools").string() + ":/usr/bin:/bin");
    auto status =
        process::run_to_completion({"vantora-test-tool", {out.string()}, sandbox.root(), false});
    ASSERT_EQ(status.value_or(-1), 0) << error_of(status);
    EXPECT_EQ(read(out), "ran");
}

// The child reports where its three standard streams lead.
std::string streams_of_child(Sandbox& sandbox, bool quiet) {
    // The script records where descriptors 0 to 2 lead, then reads its input to the end with cat
    // and writes to stdout and stderr. A quiet start must therefore give an input that ends at
    // once and swallow both outputs.
    const fs::path out = sandbox.root() / "streams.txt";
    const fs::path script =
        sandbox.write_script("bin/streams",
                             "s=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done); printf "
                             "'%s\\n' \"$s\" > \"$1\"; cat; echo out; echo err >&2");
    auto status = process::run_to_completion({script, {out.string()}, std::nullopt, quiet});
    // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void.
    EXPECT_EQ(status.value_or(-1), 0) << error_of(status);
    return read(out);
}

TEST(StartProcess, QuietChildHasNoInputAndDiscardsItsOutput) {
    Sandbox sandbox;
    EXPECT_EQ(streams_of_child(sandbox, true), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(StartProcess, OtherwiseTheStreamsAreInherited) {
    Sandbox sandbox;
    // Give the child an input that ends at once, so its `cat` returns.
    const int saved_input = ::dup(0);
    // The empty file is opened before the expected links are read, so descriptor 0 in the
    // expectation already points at it. The saved copy restores the real input afterwards.
    const int empty_input = ::open(sandbox.write("empty", "").c_str(), O_RDONLY);
    ASSERT_GE(empty_input, 0);
    ::dup2(empty_input, 0);
    std::string expected;
    for (int fd = 0; fd < 3; ++fd)
        expected += fs::read_symlink(fmt::format("/proc/self/fd/{}", fd)).string() + "\n";
    const std::string streams = streams_of_child(sandbox, false);
    ::dup2(saved_input, 0);
    ::close(saved_input);
    ::close(empty_input);
    EXPECT_EQ(streams, expected);
}

// The descriptors that a running process holds, by number.
std::set<std::string> descriptors_of(std::uint32_t pid) {
    std::set<std::string> numbers;
    // The directory entries of /proc/<pid>/fd are named by descriptor number.
    for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid)))
        numbers.insert(entry.path().filename().string());
    return numbers;
}

// True once the process runs `program` and sleeps in it: while the dynamic loader still opens
// the program's libraries, it holds descriptors of its own for a moment.
bool settles_in(std::uint32_t pid, const fs::path& program) {
    // The check polls every 5 ms for up to 10 s. Until exec, /proc/<pid>/exe still shows the
    // launcher's image, and the error_code overload keeps a vanished process from throwing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        std::error_code error;
        if (fs::read_symlink(fmt::format("/proc/{}/exe", pid), error) != program) continue;
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string line;
        std::getline(stat, line);
        // The state follows the command name, which ends with the line's last ")".
        const auto name_end = line.rfind(')');
        if (name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0) return true;
    }
    return false;
}

// Counts this process's own descriptors whose link target starts with "socket:", that is, open
// sockets.
std::size_t own_sockets() {
    std::size_t sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().starts_with("socket:")) ++sockets;
    }
    return sockets;
}

// The pool keeps its connections open, and neither they nor a plain open file are close-on-exec:
// a started program must still get nothing beyond its standard streams.
TEST(StartProcess, AStartedProgramGetsItsStandardStreamsAndNoOtherDescriptor) {
    Sandbox sandbox;
    // The server keeps connections alive, and each /slow reply takes 100 ms. Four concurrent
    // requests therefore make the client's pool open several connections, and three more in
    // sequence reuse them.
    vantora::testing::TestServer server(vantora::testing::Connections::kept_alive);
    server.route("/slow", [](const vantora::testing::Received&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return vantora::testing::reply(200, "ok", "text/plain");
    });
    auto client = vantora::http::Client::build();
    ASSERT_TRUE(client) << error_of(client);
    std::vector<std::thread> requests;
    for (int i = 0; i < 4; ++i)
        requests.emplace_back(
            [&] { (void)client->send(vantora::http::Request::get(server.url("/slow"))); });
    for (auto& request : requests) request.join();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client->send(vantora::http::Request::get(server.url("/slow"))));
    // The file is opened without O_CLOEXEC, so only the start itself can keep it from the child.
    const int plain_file = ::open(sandbox.write("open", "").c_str(), O_RDONLY);
    ASSERT_GE(plain_file, 0);
    // Without held sockets the check below would prove nothing about the pool.
    ASSERT_GT(own_sockets(), 0u) << "the pool should hold kept-alive connections";

    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "streams inherited");
        auto child = process::start({"/bin/sleep", {"30"}, std::nullopt, quiet});
        ASSERT_TRUE(child) << error_of(child);
        // /bin/sleep is compared in canonical form because /proc/<pid>/exe shows the resolved
        // path.
        EXPECT_TRUE(settles_in(child->pid(), fs::canonical("/bin/sleep")));
        const auto held = descriptors_of(child->pid());
        ::kill(static_cast<pid_t>(child->pid()), SIGKILL);
        (void)child->wait();
        EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2"}));
    }
    ::close(plain_file);
}

// ---------------------------------------------------------------------------------------------
// Threads.

std::string current_thread_name() {
    // Linux thread names are at most 15 bytes plus the terminating NUL, so 32 bytes is always
    // enough.
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

std::size_t current_stack_size() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    // Returns 0 when the attributes cannot be read, which then fails the lower bound for any
    // requested size.
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

TEST(StartThread, HonoursStackSizeAndName) {
    struct Case {
        std::string name;
        std::size_t stack;
        std::string seen_name;
    };
    // Names are cut to 15 bytes: "watch-kelvar-game-exit" keeps "watch-kelvar-ga".
    // "exit-watcher-x" is 14 bytes, and the 2-byte "é" would end at byte 16, so it is dropped
    // whole. The sizes are 8 MiB, 256 KiB, 64 MiB, 1 byte and 1 MiB.
    const Case cases[] = {
        {"shell-config", 8u << 20, "shell-config"},
        {"watch-kelvar-game-exit", 256u << 10, "watch-kelvar-ga"},
        {"big", 64u << 20, "big"},
        {"tiny", 1, "tiny"},                               // raised to the system's minimum
        {"exit-watcher-xéé", 1u << 20, "exit-watcher-x"},  // not cut inside a character
    };
    for (const auto& c : cases) {
        std::string name;
        std::size_t stack = 0;
        auto thread = process::start_thread(c.name, c.stack, [&] {
            name = current_thread_name();
            stack = current_stack_size();
        });
        ASSERT_TRUE(thread) << error_of(thread);
        thread->join();
        EXPECT_EQ(name, c.seen_name);
        EXPECT_GE(stack, c.stack) << c.name;
        // The upper bound is the larger of the request and 1 MiB, plus 1 MiB. For "tiny" (1 byte)
        // the stack must therefore stay below 2 MiB even after being raised to the minimum.
        EXPECT_LT(stack, std::max<std::size_t>(c.stack, 1u << 20) + (1u << 20)) << c.name;
    }
}

TEST(StartThread, JoinWaitsForTheBodyAndDetachLetsItRunOn) {
    std::atomic<bool> finished{false};
    // The body sleeps 50 ms before setting the flag, so a join that returned early would see it
    // still false.
    auto joined = process::start_thread("joined", 1u << 20, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    ASSERT_TRUE(joined);
    ASSERT_TRUE(joined->joinable());
    joined->join();
    EXPECT_TRUE(finished);

    // Shared with the detached body, which may still be returning when the test ends.
    auto release = std::make_shared<std::promise<void>>();
    auto result = std::make_shared<std::promise<std::string>>();
    // The body captures the shared_ptrs by value, so both promises outlive this test frame even if
    // the body is still returning. It waits on the shared future, so it reads its name only after
    // detach and release.
    auto detached = process::start_thread("detached", 1u << 20,
                                          [release, result, wait = release->get_future().share()] {
                                              wait.wait();
                                              result->set_value(current_thread_name());
                                          });
    ASSERT_TRUE(detached);
    detached->detach();
    release->set_value();
    auto seen = result->get_future();
    // The 10-second bound turns a thread that never ran into a failure instead of a hang.
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(seen.get(), "detached");
}

}  // namespace
