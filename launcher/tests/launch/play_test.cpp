/*
 * Tests the play command from start to end through PlayWorld. A call resolves with null once the
 * game process is up, and a "game-started" event carries the id and pid. The id then stays in the
 * shared running-id set until the exit watcher frees it and sends "game-exited". Other tests check
 * three things: an id already held is refused with the same text, whether by a play in progress or
 * by a direct reserve; failures before launch leave the set unchanged; and watch_exit frees the id
 * and sends its event both as a queued shell task and when its wait fails.
 */
#include "launch/play.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "launch/exit_watcher.hpp"
#include "launch/java_stand_in.hpp"
#include "launch/play_world.hpp"
#include "platform/json_record.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::launch::PlayWorld;
using testing::provision::reply;

// A gate a route handler waits at until the test opens it.
class Gate {
  public:
    // The flag is set under the mutex before notifying, so a waiter that checks the predicate
    // after the notify still finds it true.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wakeups. The 30 second bound lets a handler return even
        // if the test never opens the gate, so the server thread is not held forever.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Parses the event payload as JSON and returns its "pid" member. It assumes the payload parses and
// holds that key.
std::uint64_t started_pid(const testing::EmittedEvent& event) {
    const auto payload = json::parse(event.payload).value();
    return payload.find("pid")->unsigned_integer;
}

class Play : public ::testing::Test {
  protected:
    PlayWorld world;
};

TEST_F(Play, StartsTheGameThenReportsItsEndAndFreesTheId) {
    world.sign_in();
    const auto answer =
        world.call("play", PlayWorld::play_args("kelvar", "kelvar.vantora.net", 25565));
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");

    // The events are read right after the answer, so "game-started" is sent before the play call
    // resolves.
    const auto started = world.shell.events_named("game-started");
    ASSERT_EQ(started.size(), 1u);
    const std::uint64_t pid = started_pid(started[0]);
    EXPECT_GT(pid, 0u);
    // The payload is compared as exact text, so member order (id, then pid) and the compact form
    // are part of what is checked.
    EXPECT_EQ(started[0].payload, "{\"id\":\"kelvar\",\"pid\":" + std::to_string(pid) + "}");
    // wait_for_launch returns what the launched program recorded at `record`; non-empty arguments
    // show that the Java download was actually run.
    ASSERT_FALSE(testing::launch::wait_for_launch(world.record).args.empty());
    EXPECT_TRUE(world.state.running_ids->contains("kelvar"));
    EXPECT_NE(world.call("game_state", R"({"id":"kelvar"})").json.find("\"running\":true"),
              std::string::npos);

    // Only once the launched program is released can the watcher see it end and free the id.
    testing::launch::release_launch(world.record);
    ASSERT_TRUE(world.shell.wait_for_event("game-exited"));
    EXPECT_EQ(world.shell.events_named("game-exited")[0].payload, R"({"id":"kelvar"})");
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
    // "game-exited" must be the last event, so nothing is sent after the id is freed.
    EXPECT_EQ(world.event_names().back(), "game-exited");
}

TEST_F(Play, TheSameIdIsRefusedWhileItIsPreparedOrRuns) {
    world.sign_in();
    Gate gate;
    // The handler blocks on the gate, holding the first play inside preparation. It answers 404
    // afterwards, and the first call still resolves (see below).
    world.server.route("/mods/vantora-servers.json", [&](const testing::Received&) {
        gate.wait();
        return reply(404, "");
    });
    auto first = world.start("play", PlayWorld::play_args("kelvar", "h", 25565));
    // This loop can only end if the id is reserved before the gated request. The handler cannot
    // return until the gate opens, which happens only after the loop.
    while (!world.state.running_ids->contains("kelvar"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const auto refused = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.json, "\"Ce serveur est déjà lancé.\"");
    gate.open();
    // The 404 for the server list does not fail the play: the first call resolves once the gate
    // opens.
    ASSERT_TRUE(first->wait(std::chrono::seconds(60)).value().resolved);

    // Running now: still refused, and the refusal leaves the running game's id in place.
    EXPECT_EQ(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).json,
              "\"Ce serveur est déjà lancé.\"");
    EXPECT_TRUE(world.state.running_ids->contains("kelvar"));

    testing::launch::release_launch(world.record);
    ASSERT_TRUE(world.shell.wait_for_event("game-exited"));
    // Removes the ".release" file next to the record, so the next launched program does not find
    // the earlier release.
    fs::remove(world.record.string() + ".release");
    EXPECT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
}

TEST_F(Play, AnIdHeldByACompanionApplicationIsRefused) {
    world.sign_in();
    // The id is reserved directly, with no play behind it, and the play must refuse it without
    // taking the reservation away.
    ASSERT_TRUE(world.state.running_ids->reserve("tivara"));
    EXPECT_EQ(world.call("play", PlayWorld::play_args("tivara", "h", 25565)).json,
              "\"Ce serveur est déjà lancé.\"");
    EXPECT_TRUE(world.state.running_ids->contains("tivara"));
    // No request reached the server, so the refusal comes before any download.
    EXPECT_EQ(world.server.count(), 0u);
}

TEST_F(Play, AFailureFreesTheIdForTheNextCall) {
    // Not signed in first, then a failed installation: both answer the pipeline's text and
    // leave the set as it was.
    const auto unsigned_in = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    // Without a session the pipeline's own text comes back, and the id is not left reserved.
    EXPECT_EQ(unsigned_in.json, "\"Connecte-toi d'abord.\"");
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));

    world.sign_in();
    // A 500 on the manifest fails the installation. Its error is not the "already running" text,
    // and the id is released again.
    world.server.route(testing::provision::GameMirror::manifest_path(), reply(500, "down"));
    const auto failed = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    EXPECT_FALSE(failed.resolved);
    EXPECT_NE(failed.json, "\"Ce serveur est déjà lancé.\"");
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
    EXPECT_TRUE(world.shell.events_named("game-started").empty());

    // Serving the mirror again restores the manifest route, so the third call succeeding shows the
    // id was truly freed.
    world.mirror.serve();
    EXPECT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
}

TEST_F(Play, AGameThatFailsIsReportedLikeOneThatEnds) {
    world.sign_in();
    // The served Java is built with an extra argument to recording_java_script. The exit event and
    // the freed id must match those of an ordinary end.
    world.serve_java(testing::launch::recording_java_script(world.record, 70));
    ASSERT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
    testing::launch::release_launch(world.record);
    ASSERT_TRUE(world.shell.wait_for_event("game-exited"));
    EXPECT_EQ(world.shell.events_named("game-exited")[0].payload, R"({"id":"kelvar"})");
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
}

TEST_F(Play, AGameWhoseWatcherGetsNoThreadKeepsItsIdUntilItEnds) {
    world.sign_in();
    // One spawn is refused. The play must still resolve and start the game once, and the id must
    // stay reserved while the game runs and be freed when it ends.
    world.shell.refuse_spawns("no thread", 1);  // the command's own task only
    const auto call =
        world.start("play", PlayWorld::play_args("kelvar", "kelvar.vantora.net", 25565));
    const auto answer = call->wait();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << answer->json;
    ASSERT_FALSE(testing::launch::wait_for_launch(world.record).args.empty());
    EXPECT_EQ(world.shell.events_named("game-started").size(), 1u);
    EXPECT_TRUE(world.state.running_ids->contains("kelvar")) << "the game still runs";

    testing::launch::release_launch(world.record);
    ASSERT_TRUE(world.shell.wait_for_event("game-exited"));
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
}

TEST(WatchExit, RunsAsATaskOfTheShellThenFreesTheIdAndSendsItsEvent) {
    testing::Sandbox sandbox;
    testing::RecordingShell shell;
    auto running = std::make_shared<RunningIds>();
    ASSERT_TRUE(running->reserve("tivara"));
    process::Spec spec;
    spec.program = sandbox.write_script("app", "exit 3");
    auto child = process::start(spec);
    ASSERT_TRUE(child);

    AppState state = testing::make_app_state();
    state.running_ids = running;
    AppContext context{state, shell};
    // The watch is handed to the shell as a spawned task rather than run here, so the id is still
    // reserved right after this call.
    start_exit_watcher(context, *child, "tivara", "app-exited");
    // The shell holds the watcher among its tasks, so whoever keeps the shell sees it.
    EXPECT_EQ(shell.spawned_count(), 1u);
    EXPECT_TRUE(running->contains("tivara"));
    // Running the queued task waits for the script to exit with status 3, then frees the id and
    // sends the event named by the last argument. The exit status is not in the payload.
    EXPECT_EQ(shell.run_queued_tasks(), 1u);
    EXPECT_EQ(shell.events(),
              (std::vector<testing::EmittedEvent>{{"app-exited", R"({"id":"tivara"})"}}));
    EXPECT_FALSE(running->contains("tivara"));
}

TEST(WatchExit, AFailedWaitCountsAsAnEnd) {
    testing::RecordingShell shell;
    auto running = std::make_shared<RunningIds>();
    ASSERT_TRUE(running->reserve("ghost"));
    // No child of ours has this id, so the wait fails at once.
    watch_exit(process::Child(0x7ffffff0), "ghost", running, shell, "game-exited");
    // A failed wait is treated like an exit: the id is freed and exactly one event is sent.
    EXPECT_FALSE(running->contains("ghost"));
    EXPECT_EQ(shell.events_named("game-exited").size(), 1u);
}

}  // namespace
}  // namespace vantora
