// Window mode of the process entry: the engine's command handler behind the real bridge, the
// launcher's own page on screen, and the start failures.
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launch/exit_watcher.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"
#include "window_harness.hpp"
#include "window_shell/run_window.hpp"
#include "window_shell/window_shell.hpp"
#include "window_test_page.hpp"

namespace vantora::testing {
namespace {

using nlohmann::json;

// Bodies that record what they were given; unset ones fail the test when called.
struct Recording {
    std::mutex mutex;
    // Notified by note after each call, so wait_for wakes as soon as a name is appended.
    std::condition_variable changed;
    std::vector<std::string> called;
    // The last arguments given to set_config: RAM, the server string, which the first test parses
    // as the JSON results the test page collected, and the optional java path.
    std::optional<std::tuple<std::uint32_t, std::string, std::optional<std::string>>> set_config;
    // Set by get_servers so the first test can check that the body ran on a thread other than the
    // one that called run_window_mode.
    std::thread::id get_servers_thread;
    // The last shell seen by any body; the sign-in page test uses it to post work to the UI thread
    // once silent_login has run.
    Shell* shell = nullptr;

    // Appends under the lock and wakes every waiter; a name called twice is listed twice, which
    // the count of game_state calls relies on.
    void note(const std::string& name, AppContext& context) {
        std::lock_guard lock(mutex);
        called.push_back(name);
        shell = &context.shell;
        changed.notify_all();
    }
    // True as soon as name is in called, false once budget passes; with 0ms it only checks the
    // list as it stands.
    bool wait_for(const std::string& name, std::chrono::milliseconds budget = window_budget) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, budget, [&] {
            return std::find(called.begin(), called.end(), name) != called.end();
        });
    }

    // The bodies capture this, so the Recording must outlive every call made through them.
    CommandBodies bodies() {
        CommandBodies b;
        b.get_config = [this](AppContext& c) -> Answer {
            note("get_config", c);
            // A fixed answer that the first test expects the page to hand back under "cfg".
            return R"({"ram_mb":4096,"java_path":null,"server":"kelvar"})";
        };
        // The arguments are stored before note, so a thread woken for set_config finds them
        // already set.
        b.set_config = [this](AppContext& c, std::uint32_t ram, std::string server,
                              std::optional<std::string> java) -> Answer {
            {
                std::lock_guard lock(mutex);
                set_config.emplace(ram, std::move(server), std::move(java));
            }
            note("set_config", c);
            return "null";
        };
        b.get_servers = [this](AppContext& c) -> Answer {
            {
                std::lock_guard lock(mutex);
                get_servers_thread = std::this_thread::get_id();
            }
            note("get_servers", c);
            return "[]";
        };
        b.silent_login = [this](AppContext& c) -> Answer {
            note("silent_login", c);
            return "null";
        };
        b.game_state = [this](AppContext& c, std::string) -> Answer {
            note("game_state", c);
            // Fails if it is ever reached, so a call that should have been rejected before its
            // body shows up as an error.
            return fail("game_state must not run without its id");
        };
        return b;
    }
};

// Each test gets its own HTTP client and an empty RunningIds, with session, endpoints and
// preparation empty; EXPECT_TRUE is used because ASSERT cannot appear in a function returning a
// value.
AppState make_state() {
    auto client = http::Client::build();
    EXPECT_TRUE(client);
    return AppState{.http_client = *client,
                    .running_ids = std::make_shared<RunningIds>(),
                    .session = {},
                    .endpoints = {},
                    .game_preparation = {}};
}

// Closes every window if the test has not ended within the budget, so a failure cannot hang.
class Watchdog {
public:
    // Waits up to twice window_budget for done_; on timeout it posts close_all_windows through
    // g_idle_add, so the windows close on the UI thread and run_window_mode can return.
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, 2 * window_budget, [&] { return done_; }))
                  g_idle_add([](gpointer) -> gboolean { close_all_windows(); return G_SOURCE_REMOVE; },
                             nullptr);
          }) {}
    // done_ is set under the lock before the notify so the wait cannot miss it; the join makes a
    // scoped Watchdog end with its block.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Declared last so the thread starts only after mutex_, changed_ and done_, which its lambda
    // uses, are built.
    std::thread thread_;
};

TEST(WindowMode, CommandsGoThroughTheEngineHandlerAndTheWindowCloseEndsTheLoop) {
    if (!has_display()) GTEST_SKIP() << "window tests need an X display";
    Sandbox sandbox;
    auto state = make_state();
    Recording recording;
    const auto bodies = recording.bodies();
    int status = -1;
    {
        Watchdog watchdog;
        // Guards every field below; the bodies run on task threads while the test and driver
        // threads read them.
        status = run_window_mode(state, bodies, test_page_files());
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(recording.get_servers_thread, std::this_thread::get_id()) << "tasks run off the UI thread";
    // No game_state body ran: the page's call without an id was rejected by the handler before
    // reaching it.
    EXPECT_EQ(std::count(recording.called.begin(), recording.called.end(), "game_state"), 0);
    ASSERT_TRUE(recording.set_config);
    const auto& [ram, server, java] = *recording.set_config;
    // 2048 and no java path are the arguments the test page passes to set_config.
    EXPECT_EQ(ram, 2048u);
    EXPECT_EQ(java, std::nullopt);
    const json results = json::parse(server);
    EXPECT_EQ(results["cfg"], (json{{"ram_mb", 4096}, {"java_path", nullptr}, {"server", "kelvar"}}));
    EXPECT_EQ(results["missingId"]["err"],
              "invalid args `id` for command `game_state`: command game_state missing required key id");
    // Names are matched as given, so "PLAY" finds no command and the error says so.
    EXPECT_EQ(results["capitals"]["err"], "Command PLAY not found");
    EXPECT_EQ(results["servers"]["ok"], json::array());
}

TEST(WindowMode, ShowsTheLaunchersDarkSignInPage) {
    if (!has_display()) GTEST_SKIP() << "window tests need an X display";
    Sandbox sandbox;
    auto state = make_state();
    Recording recording;
    const auto bodies = recording.bodies();
    std::vector<Rgb> pixels;
    int width = 0, height = 0;
    // Waits for silent_login, which shows the page has begun calling, before sampling the screen.
    std::thread driver([&] {
        if (!recording.wait_for("silent_login")) return;
        // Poll the screen until the page has painted, then close the window.
        const auto deadline = std::chrono::steady_clock::now() + window_budget;
        std::atomic<bool> painted{false};
        while (!painted && std::chrono::steady_clock::now() < deadline) {
            std::mutex m;
            std::condition_variable cv;
            bool ran = false;
            // The capture runs on the UI thread; the driver blocks on the local cv until the
            // lambda has run, so m, cv and ran outlive it.
            recording.shell->run_on_ui([&] {
                pixels = capture(find_window("Vantora Launcher"), width, height);
                std::size_t dark = 0, bright = 0;
                for (const Rgb& p : pixels) {
                    // Painted needs over half the pixels dark and more than 200 bright: at 980 by
                    // 640, that is 627200 pixels and at least 313601 dark.
                    if (p.r < 60 && p.g < 60 && p.b < 110) ++dark;
                    if (p.r > 200 && p.g > 200 && p.b > 200) ++bright;
                }
                painted = !pixels.empty() && dark > pixels.size() / 2 && bright > 200;
                std::lock_guard lock(m);
                ran = true;
                cv.notify_all();
            });
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return ran; });
            if (!painted) std::this_thread::sleep_for(50ms);
        }
        // Closes main even if painting was never seen, so run_window_mode returns and the size and
        // pixel checks report the failure.
        recording.shell->run_on_ui([&] { recording.shell->close_window("main"); });
    });
    int status = -1;
    {
        Watchdog watchdog;
        status = run_window_mode(state, bodies);
    }
    driver.join();
    EXPECT_EQ(status, 0);
    // A 0ms budget: run_window_mode has returned, so the calls are checked as they stand.
    EXPECT_TRUE(recording.wait_for("get_config", 0ms));
    EXPECT_TRUE(recording.wait_for("get_servers", 0ms));
    EXPECT_EQ(width, 980);
    EXPECT_EQ(height, 640);
    EXPECT_FALSE(pixels.empty());
}

// No display check here; an empty PageTable has no index.html, so the start fails with status 101
// and one line on stderr.
TEST(WindowMode, AStartFailureIsReportedWithStatus101) {
    Sandbox sandbox;
    auto state = make_state();
    Recording recording;
    const auto bodies = recording.bodies();
    ::testing::internal::CaptureStderr();
    const int status = run_window_mode(state, bodies, vitrail::PageTable{});
    EXPECT_EQ(status, 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "erreur au lancement du launcher: page index.html is not embedded\n");
}

// A stand-in game that runs until `gate` exists in `folder`, then writes `ended` there.
std::filesystem::path gated_game(const Sandbox& sandbox, const std::filesystem::path& folder) {
    // The script polls every 20 ms for gate and stops after 1500 rounds, about 30 seconds, then
    // touches ended whether or not gate appeared.
    return sandbox.write_script("game",
                                fmt::format("#!/bin/bash\n"
                                            "i=0\n"
                                            "while [ ! -e '{0}/gate' ] && [ $i -lt 1500 ]; do\n"
                                            "  sleep 0.02; i=$((i+1))\n"
                                            "done\n"
                                            "touch '{0}/ended'",
                                            folder.string()));
}

// Polls every 10 ms until done holds or window_budget passes, then checks once more so a late
// success still counts.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + window_budget;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

TEST(WindowMode, AGameStillRunningWhenTheWindowClosesEndsTheProcessBeforeTheShellGoes) {
    if (!has_display()) GTEST_SKIP() << "window tests need an X display";
    // The child runs in a fresh process of this program: a fork of one that has already shown
    // windows inherits the toolkit's state without its threads, and hangs. The child runs this
    // test again from its start, so it takes the parent's folder for the game's gate.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ScopedEnv hands this folder to the child through the environment, so parent and child gate
    // the same game.
    constexpr const char* gate_folder_variable = "VANTORA_TEST_GAME_GATE_FOLDER";
    Sandbox sandbox;
    const char* parents_folder = std::getenv(gate_folder_variable);
    // Unset in the parent, which uses its own sandbox root; set in the child, which takes the
    // parent's folder.
    const std::filesystem::path gate_folder = parents_folder ? parents_folder : sandbox.root();
    const ScopedEnv shared_gate(gate_folder_variable, gate_folder.string());
    const auto game = gated_game(sandbox, gate_folder);
    auto state = make_state();
    Recording recording;
    auto bodies = recording.bodies();
    // The page's get_servers starts the game and its watcher, as play does.
    bodies.get_servers = [&](AppContext& c) -> Answer {
        auto child =
            process::start({.program = game, .args = {}, .working_dir = {}, .quiet = true});
        if (!child) return std::unexpected(std::move(child.error()));
        (void)c.state.running_ids->reserve("kelvar");
        start_exit_watcher(c, *child, "kelvar", "game-exited");
        return "[]";
    };
    // The block runs in a child process and must exit with code 0 from inside run_window_mode; a
    // normal return falls through the block and fails the check.
    EXPECT_EXIT(
        {
            Watchdog watchdog;
            (void)run_window_mode(state, bodies, test_page_files());
            // Reached only if the frame ended under the watcher: let the game end into it.
            (void)files::write_file_atomic(gate_folder / "gate", "");
            (void)eventually([&] { return !state.running_ids->contains("kelvar"); });
            std::this_thread::sleep_for(200ms);
        },
        ::testing::ExitedWithCode(0), "");
    // The launcher's end leaves the game running.
    EXPECT_FALSE(std::filesystem::exists(gate_folder / "ended"));
    (void)files::write_file_atomic(gate_folder / "gate", "");
    // Once the parent opens the gate, the game started by the child touches ended, showing that it
    // outlived the launcher's process.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(gate_folder / "ended"); }));
}

// The frame stays while the shell counts a task, so the count must cover every exit watcher.
TEST(WindowShellTasks, AnExitWatcherCountsAsARunningTaskUntilItsProcessEnds) {
    Sandbox sandbox;
    const auto game = gated_game(sandbox, sandbox.root());
    vitrail::App app;
    WindowShell shell(app);
    auto state = make_state();
    AppContext context{state, shell};
    // The id is held before the watcher starts; the watcher removes it when the process ends.
    ASSERT_TRUE(state.running_ids->reserve("kelvar"));
    auto child = process::start({.program = game, .args = {}, .working_dir = {}, .quiet = true});
    ASSERT_TRUE(child);

    start_exit_watcher(context, *child, "kelvar", "game-exited");
    // The watcher counts as a task from the moment it starts, before the game has ended.
    EXPECT_EQ(shell.running_tasks(), 1u);
    EXPECT_TRUE(state.running_ids->contains("kelvar"));
    // Opening the gate lets the script finish, after which the count and the id must both drop.
    sandbox.write("gate", "");
    EXPECT_TRUE(eventually([&] { return shell.running_tasks() == 0; }));
    EXPECT_FALSE(state.running_ids->contains("kelvar"));
}

TEST(WindowShellTasks, AThreadThatCannotStartIsAnErrorAndTheCallIsRejectedWithIt) {
    vitrail::App app;
    // A spawner that throws the system_error a failed thread start raises.
    WindowShell shell(app, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    // The French prefix followed by the system's message for this errc.
    const std::string reason =
        "impossible de démarrer un fil d'exécution : " +
        std::make_error_code(std::errc::resource_unavailable_try_again).message();
    bool ran = false;
    // spawn turns the exception into an error, does not run the body and leaves the task count at
    // 0.
    const auto spawned = shell.spawn([&] { ran = true; });
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().outermost(), reason);
    EXPECT_FALSE(ran);
    EXPECT_EQ(shell.running_tasks(), 0u);

    auto state = make_state();
    Recording recording;
    const auto bodies = recording.bodies();
    AppContext context{state, shell};
    // command_handler still returns true, but the call is rejected with the spawn error as a JSON
    // string and no body runs.
    auto call = RecordingCall::make("get_servers");
    EXPECT_TRUE(command_handler(call, context, bodies));
    ASSERT_TRUE(call->outcome());
    EXPECT_FALSE(call->outcome()->resolved);
    EXPECT_EQ(call->outcome()->json, nlohmann::json(reason).dump());
    EXPECT_TRUE(recording.called.empty());
}

}  // namespace
}  // namespace vantora::testing
