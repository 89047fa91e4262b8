/*
 * Runs the "play", "check_updates" and "game_state" calls through a PlayWorld that holds a test
 * server, a sandbox, a shell and a recording Java script. The play tests follow one run through
 * the install, mods, java and launch phases. They check the progress events in world.progress(),
 * the command line and folder the script records, the files left in the game folder, and the JSON
 * answer of each call. The state tests set up the installed-pack record, the client jar, the
 * manifest route and the running set case by case, then compare the exact JSON returned.
 */
#include "launch/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/config.hpp"
#include "core/data_dir.hpp"
#include "launch/java_stand_in.hpp"
#include "launch/play_world.hpp"
#include "provision/install.hpp"
#include "provision/pack.hpp"
#include "support/read_back.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::launch::PlayWorld;
using testing::launch::ProgressSeen;
using testing::provision::reply;

// Builds the client jar path as versions/<MC_VERSION>/<MC_VERSION>.jar under versions_dir().
fs::path client_jar() {
    return versions_dir() / std::string(MC_VERSION) / (std::string(MC_VERSION) + ".jar");
}

// Saves a config whose only changed field is java_path. ASSERT_TRUE here returns only from this
// helper, so a failed save is recorded but the calling test goes on.
void set_java_path(const fs::path& java) {
    Config config;
    config.java_path = java.string();
    ASSERT_TRUE(save_config(config));
}

// The order in which a full play reports its phases.
const std::vector<std::string> phase_order = {"install", "mods", "java", "launch"};

// The phases of the progress events, each run of equal phases folded into one.
std::vector<std::string> phases(const std::vector<ProgressSeen>& events) {
    // Keeps a phase only when it differs from the last one kept. So {install, install, mods,
    // install} gives {install, mods, install}, and a phase that comes back later appears again.
    std::vector<std::string> out;
    for (const auto& event : events)
        if (out.empty() || out.back() != event.phase) out.push_back(event.phase);
    return out;
}

class Pipeline : public ::testing::Test {
  protected:
    PlayWorld world;
};

// Signed in, with every route served, one play runs all four phases, resolves with null and leaves
// the script waiting as the started game.
TEST_F(Pipeline, AFullRunReportsEachPhaseInOrderAndStartsTheGame) {
    world.sign_in();
    const auto answer =
        world.call("play", PlayWorld::play_args("kelvar", "kelvar.vantora.net", 25565));
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");

    const auto events = world.progress();
    EXPECT_EQ(phases(events), phase_order);
    const auto mods_start =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.phase == "mods"; });
    // The mods phase opens at step 0 of 1 and ends at 2 of 2, just before the first java event.
    // The java phase opens with a total of 0.
    EXPECT_EQ(*mods_start, (ProgressSeen{"mods", 0, 1, "Récupération du manifeste…"}));
    const auto java_start =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.phase == "java"; });
    EXPECT_EQ(*(java_start - 1), (ProgressSeen{"mods", 2, 2, "Mods à jour"}));
    EXPECT_EQ(*java_start, (ProgressSeen{"java", 0, 0, "Téléchargement de Java 25…"}));
    // The last two events are the Java install label and then the launch event at 1 of 1.
    EXPECT_EQ(events.back(), (ProgressSeen{"launch", 1, 1, "Lancement du jeu…"}));
    EXPECT_EQ(events[events.size() - 2].label, "Installation de Java…");

    const auto launched = testing::launch::wait_for_launch(world.record);
    // 6 fixed arguments, 18 from the game templates and the 2 server arguments.
    ASSERT_EQ(launched.args.size(), 26u);
    EXPECT_EQ(launched.args[0], "-Xmx4096M");
    EXPECT_EQ(launched.args[1], "-Xms2048M");
    EXPECT_EQ(launched.args[2], "-Djava.library.path=" + natives_dir().string());
    EXPECT_EQ(launched.args[3], "-cp");
    // The classpath begins with the client jar followed by ':'.
    EXPECT_TRUE(launched.args[4].starts_with(client_jar().string() + ":"));
    EXPECT_EQ(std::vector<std::string>(launched.args.end() - 2, launched.args.end()),
              (std::vector<std::string>{"--quickPlayMultiplayer", "kelvar.vantora.net:25565"}));
    // Every template placeholder must have been replaced.
    for (const auto& argument : launched.args)
        EXPECT_EQ(argument.find("${"), std::string::npos) << argument;
    // The token given by sign_in must reach the command line as a single argument.
    EXPECT_NE(std::find(launched.args.begin(), launched.args.end(), "minecraft-access-token"),
              launched.args.end());
    EXPECT_EQ(fs::canonical(launched.working_dir), fs::canonical(game_dir()));

    // A full play writes servers.dat in the game folder and records the pack version.
    EXPECT_TRUE(fs::exists(game_dir() / "servers.dat"));
    EXPECT_EQ(installed_pack_version(), PlayWorld::pack_version);
}

// Without a signed-in session, the call rejects with a message. No event is sent, the server
// receives no request and the data folder is never created.
TEST_F(Pipeline, WithoutASignedInPlayerNothingIsTouched) {
    const auto answer =
        world.call("play", PlayWorld::play_args("kelvar", "kelvar.vantora.net", 25565));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"Connecte-toi d'abord.\"");
    EXPECT_TRUE(world.shell.events().empty());
    EXPECT_EQ(world.server.count(), 0u);
    EXPECT_FALSE(fs::exists(data_root_dir()));
}

// A configured Java that passes the probe skips both the java phase and the download route.
TEST_F(Pipeline, AJavaAlreadyThereSendsNoJavaEvent) {
    world.sign_in();
    set_java_path(world.sandbox.write_script("own/java",
                                             testing::launch::recording_java_script(world.record)));
    ASSERT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
    EXPECT_EQ(phases(world.progress()), (std::vector<std::string>{"install", "mods", "launch"}));
    EXPECT_EQ(world.server.count(testing::launch::java_download_path), 0u);
}

// A 500 on the game manifest fails the install phase. servers.dat already exists at that point, no
// mods event follows, and the entry is not left in the running set.
TEST_F(Pipeline, AFailedInstallationHasRewrittenServersDatAndSendsNoModsEvent) {
    world.sign_in();
    world.server.route(testing::provision::GameMirror::manifest_path(), reply(500, "down"));
    const auto answer = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    EXPECT_FALSE(answer.resolved);
    // Only the outermost message reaches the page: no ": " chain of causes behind it.
    EXPECT_NE(answer.json.find("500"), std::string::npos) << answer.json;
    EXPECT_EQ(answer.json.find("error sending request"), std::string::npos);
    EXPECT_TRUE(fs::exists(game_dir() / "servers.dat"));
    EXPECT_EQ(phases(world.progress()), (std::vector<std::string>{"install"}));
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
}

TEST_F(Pipeline, AServerListWithoutGameEntriesLeavesServersDatAlone) {
    world.sign_in();
    world.server.route(
        "/mods/vantora-servers.json",
        reply(200, R"({"servers":[{"id":"tivara","name":"Tivara","kind":"app","manifest":"x"}]})"));
    world.sandbox.write("data/VantoraLauncher/game/servers.dat", "kept as it was");
    ASSERT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
    EXPECT_EQ(slurp(game_dir() / "servers.dat"), "kept as it was");
}

// A non-empty folder named servers.dat makes the write fail, and the play must still resolve.
TEST_F(Pipeline, AServersDatThatCannotBeWrittenDoesNotStopThePlay) {
    world.sign_in();
    fs::create_directories(world.sandbox.data_root() / "game/servers.dat/occupied");
    EXPECT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
}

// A 404 on the Java download fails the play with the HTTP error as the answer. The pack recorded
// by the earlier steps stays, so game_state reports it installed, current and not running.
TEST_F(Pipeline, AFailedJavaStepKeepsThePackRecorded) {
    world.sign_in();
    world.server.route(testing::launch::java_download_path, reply(404, "none"));
    const auto answer = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"HTTP status client error (404 Not Found) for url (" +
                               world.server.url(testing::launch::java_download_path) + ")\"");
    const auto state = world.call("game_state", R"({"id":"kelvar"})");
    EXPECT_EQ(
        state.json,
        R"({"installed":true,"needs_update":false,"running":false,"installed_version":"1.4.0",)"
        R"("latest":"1.4.0","name":"Vantora"})");
}

TEST_F(Pipeline, AFailedStartComesAfterTheLaunchEvent) {
    world.sign_in();
    // Passes the probe once, then is gone when the game should start.
    set_java_path(world.sandbox.write_script("vanishing/java", "rm -- \"$0\"\nexit 0"));
    // The probe passes, the script then deletes itself, and the start fails after the launch event
    // has been sent. The entry leaves the running set.
    const auto answer = world.call("play", PlayWorld::play_args("kelvar", "h", 25565));
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(answer.json.starts_with("\"échec du lancement de Java: ")) << answer.json;
    EXPECT_EQ(world.progress().back(), (ProgressSeen{"launch", 1, 1, "Lancement du jeu…"}));
    EXPECT_FALSE(world.state.running_ids->contains("kelvar"));
}

TEST_F(Pipeline, SettingsAndSignInChangedDuringAPlayDoNotAffectIt) {
    world.sign_in();
    std::atomic<bool> changed{false};
    world.server.route("/mods/vantora-servers.json", [&](const testing::Received&) {
        // Step 3: the Session and the settings have been taken already.
        world.state.session.clear();
        Config config;
        config.ram_mb = 1024;
        (void)save_config(config);
        changed = true;
        return reply(404, "");
    });
    ASSERT_TRUE(world.call("play", PlayWorld::play_args("kelvar", "h", 25565)).resolved);
    ASSERT_TRUE(changed);
    const auto launched = testing::launch::wait_for_launch(world.record);
    ASSERT_FALSE(launched.args.empty());
    // The heap still comes from the 4096 MB config and the name from the signed-in session. Both
    // were taken before the route changed them.
    EXPECT_EQ(launched.args[0], "-Xmx4096M");
    EXPECT_NE(std::find(launched.args.begin(), launched.args.end(), "Alex"), launched.args.end());
}

TEST_F(Pipeline, PlaysOfDifferentEntriesPrepareOneAfterTheOther) {
    world.sign_in();
    const fs::path log = world.sandbox.root() / "preparation.log";
    set_java_path(world.sandbox.write_script(
        "own/java", testing::launch::recording_java_script(world.record, 0, log)));
    // Step 3 of each preparation writes "servers", its step 6 "probe": overlapping preparations
    // would interleave them.
    world.server.route("/mods/vantora-servers.json", [&](const testing::Received&) {
        std::ofstream(log, std::ios::app) << "servers\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return reply(404, "");
    });
    // start() runs both plays at once. The 300 ms sleep in the servers route gives the second
    // preparation time to log "servers" before the first logs "probe" if the two overlapped.
    auto first = world.start("play", PlayWorld::play_args("kelvar", "kelvar.vantora.net", 25565));
    auto second =
        world.start("play", PlayWorld::play_args("torvane", "torvane.vantora.net", 25565));
    // Waits up to 60 s for each play to finish.
    ASSERT_TRUE(first->wait(std::chrono::seconds(60)).value().resolved);
    ASSERT_TRUE(second->wait(std::chrono::seconds(60)).value().resolved);
    // Strict alternation shows each preparation ran from its servers step to its probe before the
    // next began.
    EXPECT_EQ(slurp(log), "servers\nprobe\nservers\nprobe\n");
}

// record_pack writes the installed-pack record after making the data folders. place_client_jar
// writes a file where the client jar belongs, at a path relative to the sandbox root.
class StateQueries : public ::testing::Test {
  protected:
    PlayWorld world;

    void record_pack(const std::string& version) {
        ASSERT_TRUE(ensure_data_dirs());
        ASSERT_TRUE(write_installed_pack(Pack{"Vantora", version, {}}));
    }
    void place_client_jar() {
        world.sandbox.write(fs::relative(client_jar(), world.sandbox.root()), "jar");
    }
};

// needs_update is true when no pack is recorded, or when the recorded version differs from the
// manifest's, as with "1.4.0-RC" against "1.4.0".
TEST_F(StateQueries, CheckUpdatesComparesTheRecordWithTheManifest) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt,
         R"({"installed":null,"latest":"1.4.0","name":"Vantora","needs_update":true})"},
        {"1.4.0",
         R"({"installed":"1.4.0","latest":"1.4.0","name":"Vantora","needs_update":false})"},
        {"1.4.0-RC",
         R"({"installed":"1.4.0-RC","latest":"1.4.0","name":"Vantora","needs_update":true})"},
    };
    for (const auto& [recorded, expected] : cases) {
        // Removes the record before each case so that no case inherits one.
        fs::remove(installed_pack_path());
        if (recorded) record_pack(*recorded);
        const auto answer = world.call("check_updates");
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.json, expected);
    }
}

// Versions are compared case-sensitively: a recorded "v2" against "V2" needs an update.
TEST_F(StateQueries, LetterCaseCountsForCheckUpdates) {
    testing::provision::serve_pack(world.server, "Vantora", "V2", {});
    record_pack("v2");
    EXPECT_EQ(world.call("check_updates").json,
              R"({"installed":"v2","latest":"V2","name":"Vantora","needs_update":true})");
}

TEST_F(StateQueries, CheckUpdatesFailsWithTheFetchError) {
    world.server.route("/mods/vantora-pack.json", reply(503, "later"));
    const auto answer = world.call("check_updates");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"HTTP status server error (503 Service Unavailable) for url (" +
                               world.server.url("/mods/vantora-pack.json") + ")\"");
}

// installed needs both the record and the client jar. In these cases needs_update is true only for
// an installed pack behind the manifest. A failed manifest fetch gives null latest and name
// instead of an error, and running follows the reserved id.
TEST_F(StateQueries, GameStateFromTheDiskTheManifestAndTheRunningSet) {
    struct Case {
        std::string what;
        bool record, jar, network, running;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", false, false, true, false,
         R"({"installed":false,"needs_update":false,"running":false,"installed_version":null,"latest":"1.4.0","name":"Vantora"})"},
        {"record without jar", true, false, true, false,
         R"({"installed":false,"needs_update":false,"running":false,"installed_version":"1.2.0","latest":"1.4.0","name":"Vantora"})"},
        {"installed, older pack", true, true, true, true,
         R"({"installed":true,"needs_update":true,"running":true,"installed_version":"1.2.0","latest":"1.4.0","name":"Vantora"})"},
        {"network down", true, true, false, false,
         R"({"installed":true,"needs_update":false,"running":false,"installed_version":"1.2.0","latest":null,"name":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the data folder so each case starts from nothing.
        fs::remove_all(data_root_dir());
        if (c.record) record_pack("1.2.0");
        if (c.jar) place_client_jar();
        world.server.route("/mods/vantora-pack.json",
                           c.network
                               ? reply(200, R"({"name":"Vantora","version":"1.4.0","mods":[]})")
                               : reply(500, ""));
        if (c.running) {
            ASSERT_TRUE(world.state.running_ids->reserve("any-id"));
        }
        EXPECT_EQ(world.call("game_state", R"({"id":"any-id"})").json, c.expected);
        // Releases the id so that the next case starts with it not running.
        world.state.running_ids->release("any-id");
    }
}

// With the web host at an unreachable address and no client jar, game_state still answers. latest
// and name are null and the recorded version is reported.
TEST_F(StateQueries, GameStateWithAnUnreachableWebHost) {
    world.state.endpoints.web = "https://127.0.0.1:1";
    record_pack("1.2.0");
    EXPECT_EQ(
        world.call("game_state", R"({"id":"kelvar"})").json,
        R"({"installed":false,"needs_update":false,"running":false,"installed_version":"1.2.0","latest":null,"name":null})");
}

}  // namespace
}  // namespace vantora
