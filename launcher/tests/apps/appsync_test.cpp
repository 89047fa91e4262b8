#include "apps/appsync.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/app_install.hpp"
#include "apps/app_launch.hpp"
#include "apps/packing.hpp"
#include "core/data_dir.hpp"
#include "core/progress.hpp"
#include "launch/play.hpp"
#include "platform/platform.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"
#include "support/small_disk.hpp"
#include "support/test_server.hpp"

namespace vantora {

namespace testing {
// Lets gtest print a Reply parameter as its status, body length and whether it is cut short,
// instead of dumping its bytes; it must sit in Reply's namespace so argument-dependent lookup
// finds it.
void PrintTo(const Reply& reply, std::ostream* os) {
    *os << "status " << reply.status << ", " << reply.body.size() << " bytes"
        << (reply.cut_short ? ", cut short" : "");
}
}  // namespace testing

namespace {

namespace fs = std::filesystem;

// Registered at static initialization, before the tests run. gtest takes ownership of the
// environment and sets it up before the first test; the pointer is kept only so that the call
// happens.
const auto* const namespace_of_our_own =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateMountNamespace);

// Table cases show their title in failure messages.
template <class Case>
requires requires(const Case& c) { c.title; }
// Any case type with a title member prints as that title, so a failing parameterized test names
// its case instead of dumping the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::RecordingCall;
using testing::RecordingShell;
using testing::Reply;
using testing::Sandbox;
using testing::TestServer;
using testing::apps::pack_tar_gz;
using testing::apps::pack_zip;
using testing::apps::pack_zip_without_modes;
using testing::apps::stand_in_app;

const std::string app_id = "tivara";
const std::string manifest_path = "/apps/tivara.json";
const std::string build_path = "/builds/tivara";

// A reply with the given status, 200 by default, and a binary content type.
Reply serving(std::string body, int status = 200) {
    return testing::reply(status, std::move(body), "application/octet-stream");
}

// The full length is announced, half of the body is sent, then the connection drops.
Reply cut_halfway(std::string body) {
    Reply reply = serving(std::move(body));
    reply.cut_short = true;
    return reply;
}

// Sent without an announced length, so the client learns no total; ProgressEvents uses it to
// expect a total of 0.
Reply without_length(std::string body) {
    Reply reply = serving(std::move(body));
    reply.chunked = true;
    return reply;
}

// The whole file as bytes, or none when it cannot be opened, which lets tests tell a missing file
// from an empty one.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls every 10 ms until done holds, and returns false once the deadline passes with done still
// false. It is used where a watcher thread changes state after the event a test waited for.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds budget = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Arguments of app_state and app_play, written compactly in the order id, manifest.
std::string args_json(const std::string& id, const std::string& manifest) {
    json::Node args = json::Node::object();
    args.members.emplace_back("id", json::Node::from_string(id));
    args.members.emplace_back("manifest", json::Node::from_string(manifest));
    return json::write_compact(args);
}

fs::path folder() { return apps_dir() / app_id; }

// The whole companion application surface: a data folder, a server publishing the manifest and
// the build, and the command handler wired with the two bodies (and `play`, which shares the
// running set).
class AppCommands : public ::testing::Test {
  protected:
    // The fixture runs the engine's command_handler with only these three bodies set.
    AppCommands() {
        bodies.app_state = app_state_command;
        bodies.app_play = app_play_command;
        bodies.play = play_command;
    }

    // Lets every started stand-in end and waits for its watcher before anything is destroyed.
    void TearDown() override {
        open_gate();
        EXPECT_TRUE(eventually([&] {
            return shell.events_named("app-exited").size() ==
                   shell.events_named("app-started").size();
        }));
        shell.join_tasks();
    }

    void publish(const std::string& version, std::map<std::string, AppBin> bin,
                 const std::string& name = "Tivara") {
        // The manifest is the compact JSON of an AppManifest, served with a JSON content type at
        // manifest_path; routing the path again replaces what it serves, as later tests do.
        Reply manifest = serving(json::to_compact(AppManifest{name, version, std::move(bin)}));
        manifest.content_type = "application/json";
        server.route(manifest_path, manifest);
    }
    // The manifest with one build for this platform, served at build_path.
    void publish_build(const std::string& version, std::string exec,
                       std::optional<std::string> archive, Reply build) {
        // Only the current platform's os_name key is published, pointing at the server's build
        // address.
        publish(version, {{std::string(current_platform.os_name),
                           AppBin{server.url(build_path), std::move(exec), std::move(archive)}}});
        server.route(build_path, std::move(build));
    }

    std::string script(bool gated = false) const {
        return stand_in_app(ran_log, gated ? gate : fs::path());
    }
    void open_gate() const { sandbox.write(gate, ""); }

    // An installation as a completed app_play leaves it, with a file of the application's own.
    void install_by_hand(const std::string& version) const {
        // notes.txt stands for the application's own files: its presence after app_play shows
        // whether an update replaced the folder or a failure left it alone.
        sandbox.write_script(folder() / "tivara.sh", script());
        sandbox.write(folder() / "notes.txt", "kept by the application");
        sandbox.write(folder() / "installed.json",
                      installed_to_json(Installed{version, "tivara.sh"}));
    }

    RecordingCall::Outcome call(const std::string& command, const std::string& id = app_id,
                                std::optional<std::string> manifest = std::nullopt) {
        // Waits up to 20 s for the answer; with none, it records a failure and returns a
        // default-constructed Outcome.
        auto pending = start(command, id, std::move(manifest));
        auto outcome = pending->wait(20s);
        if (!outcome) {
            ADD_FAILURE() << command << " did not answer";
            return {};
        }
        return *outcome;
    }
    std::shared_ptr<RecordingCall> start(const std::string& command, const std::string& id,
                                         std::optional<std::string> manifest = std::nullopt) {
        // Without a manifest argument, the server's manifest address is sent; an explicit empty
        // string is sent as is, which EmptyManifestAddressAsksNothing relies on.
        auto pending = RecordingCall::make(
            command, args_json(id, manifest.value_or(server.url(manifest_path))));
        // The handler must accept each command these tests send; the answer comes later through
        // the pending call.
        EXPECT_TRUE(command_handler(pending, context, bodies));
        return pending;
    }

    // `play` of the same id, as the page sends it for a game entry.
    RecordingCall::Outcome call_play() {
        // play shares the id with the application, so its refusal shows that both commands use one
        // running set.
        json::Node args = json::Node::object();
        args.members.emplace_back("id", json::Node::from_string(app_id));
        args.members.emplace_back("address", json::Node::from_string("127.0.0.1"));
        args.members.emplace_back("port", json::Node::from_uint(25565));
        auto pending = RecordingCall::make("play", json::write_compact(args));
        EXPECT_TRUE(command_handler(pending, context, bodies));
        return pending->wait(20s).value_or(RecordingCall::Outcome{});
    }

    GameState state_now() {
        // app_state must resolve with GameState JSON; a failed read still gives a default
        // GameState, so the calling test goes on to its own checks.
        const auto outcome = call("app_state");
        EXPECT_TRUE(outcome.resolved) << outcome.json;
        auto answer = json::read<GameState>(outcome.json);
        EXPECT_TRUE(answer.has_value()) << outcome.json;
        return answer.value_or(GameState{});
    }

    std::vector<ProgressEvent> progress() const {
        std::vector<ProgressEvent> out;
        // Every progress event's payload must read as a ProgressEvent; value() throws otherwise,
        // which fails the test.
        for (const auto& event : shell.events_named("progress"))
            out.push_back(json::read<ProgressEvent>(event.payload).value());
        return out;
    }

    Sandbox sandbox;
    TestServer server;
    RecordingShell shell{RecordingShell::Tasks::threads};
    AppState state = testing::make_app_state();
    AppContext context{state, shell};
    CommandBodies bodies;
    fs::path ran_log = sandbox.root() / "ran.log";
    fs::path gate = sandbox.root() / "gate";
};

// The answer must be a rejection whose JSON is a string; a non-string answer comes back wrapped in
// a marker, so comparisons fail with the raw JSON shown.
std::string rejection(const RecordingCall::Outcome& outcome) {
    EXPECT_FALSE(outcome.resolved) << outcome.json;
    auto text = json::read<std::string>(outcome.json);
    return text.value_or("(not a JSON text: " + outcome.json + ")");
}

// Flattens an event for comparison: phase "app", done 5, total 10 and label "Installation…" give
// "app:5/10:Installation…".
std::string progress_text(const ProgressEvent& e) {
    return fmt::format("{}:{}/{}:{}", e.phase, e.done, e.total, e.label);
}

// ---------------------------------------------------------------------------------------------

using Packer = std::string (*)(const std::vector<testing::apps::PackedFile>&);

// One way of shipping the build: the manifest's archive value, the packer, the exec recorded in
// the manifest, and where that executable lands below the application folder.
struct PackingCase {
    const char* title;
    std::optional<std::string> archive;
    Packer pack;  // none for a bare build
    std::string exec;
    fs::path exec_below_folder;
};

class Packings : public AppCommands, public ::testing::WithParamInterface<PackingCase> {};

TEST_P(Packings, InstallStartAndWatchTheApplication) {
    const auto& c = GetParam();
    // Only the script is packed with mode 0755 and the readme carries no mode, so the later check
    // of the readme's run bits shows that only the recorded executable is made runnable.
    const std::vector<testing::apps::PackedFile> files{{"bin/tivara.sh", script(), 0755},
                                                       {"share/readme.txt", "hello"}};
    publish_build("1.0", c.exec, c.archive, serving(c.pack ? c.pack(files) : script()));

    // app_play resolves with null once the application has started; its exit is awaited
    // separately.
    const auto outcome = call("app_play");
    ASSERT_TRUE(outcome.resolved) << outcome.json;
    EXPECT_EQ(outcome.json, "null");
    ASSERT_TRUE(shell.wait_for_event("app-exited"));

    // The record keeps exec exactly as the manifest gave it, so the tar.gz case's single backslash
    // appears escaped as two in the JSON.
    EXPECT_EQ(read_text(folder() / "installed.json"),
              R"({"version":"1.0","exec":")" +
                  (c.exec == "bin\\tivara.sh" ? std::string("bin\\\\tivara.sh") : c.exec) + "\"}");
    const auto mode = fs::status(folder() / c.exec_below_folder).permissions();
    // The mode is 0755 even for the zip without Unix modes, so the install itself sets the run
    // bits on the recorded executable.
    EXPECT_EQ(mode & fs::perms::all, static_cast<fs::perms>(0755));
    if (c.archive) {
        EXPECT_EQ(read_text(folder() / "share/readme.txt"), "hello");
        // Only the recorded executable is made runnable.
        const auto readme_mode = fs::status(folder() / "share/readme.txt").permissions();
        EXPECT_EQ(
            readme_mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
    }
    // It ran once, in its own folder.
    const auto ran = read_text(ran_log);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(fs::canonical(ran->substr(0, ran->find('\n'))), fs::canonical(folder()));
    EXPECT_EQ(ran->find('\n'), ran->size() - 1);

    // Both events arrive, in whichever order the watcher and the command reached them.
    const auto started = shell.events_named("app-started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].payload.starts_with(R"({"id":"tivara","pid":)")) << started[0].payload;
    EXPECT_EQ(shell.events_named("app-exited")[0].payload, R"({"id":"tivara"})");

    // The id may leave the running set only after the exit event, so it is polled rather than
    // checked at once.
    ASSERT_TRUE(eventually([&] { return !state.running_ids->contains(app_id); }));
    const auto now = state_now();
    EXPECT_TRUE(now.installed);
    EXPECT_FALSE(now.needs_update);
    EXPECT_FALSE(now.running);
    EXPECT_EQ(now.installed_version, "1.0");
    EXPECT_EQ(now.latest, "1.0");
    EXPECT_EQ(now.name, "Tivara");
}

// The tar.gz case records a backslash exec that must still land under bin with forward separators;
// the bare case serves the script itself.
INSTANTIATE_TEST_SUITE_P(
    Builds, Packings,
    ::testing::Values(PackingCase{"zip", "zip", pack_zip, "bin/tivara.sh", "bin/tivara.sh"},
                      PackingCase{"zip_without_unix_modes", "zip", pack_zip_without_modes,
                                  "bin/tivara.sh", "bin/tivara.sh"},
                      PackingCase{"tar_gz", "tar.gz", pack_tar_gz, "bin\\tivara.sh",
                                  "bin/tivara.sh"},
                      PackingCase{"bare", std::nullopt, nullptr, "tivara.sh", "tivara.sh"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// A gated build keeps the application open. While it runs, a second app_play and a play of the
// same id are refused with their own messages, and only one start event is emitted. After the gate
// opens, the state drops running, and the build has been fetched once in all.
TEST_F(AppCommands, StateFollowsTheApplicationFromAbsentToRunningToEnded) {
    publish_build("1.0", "tivara.sh", std::nullopt, serving(script(/*gated=*/true)));
    EXPECT_EQ(
        call("app_state").json,
        R"({"installed":false,"needs_update":false,"running":false,"installed_version":null,"latest":"1.0","name":"Tivara"})");

    ASSERT_TRUE(call("app_play").resolved);
    EXPECT_EQ(
        call("app_state").json,
        R"({"installed":true,"needs_update":false,"running":true,"installed_version":"1.0","latest":"1.0","name":"Tivara"})");
    EXPECT_EQ(rejection(call("app_play")), "Cette application est déjà ouverte.");
    EXPECT_EQ(rejection(call_play()), "Ce serveur est déjà lancé.");
    EXPECT_EQ(shell.events_named("app-started").size(), 1u);

    open_gate();
    ASSERT_TRUE(shell.wait_for_event("app-exited"));
    EXPECT_FALSE(state_now().running);
    EXPECT_EQ(server.count(build_path), 1u);
}

TEST_F(AppCommands, AnApplicationWhoseWatcherGetsNoThreadKeepsItsIdUntilItEnds) {
    publish_build("1.0", "tivara.sh", std::nullopt, serving(script(/*gated=*/true)));
    shell.refuse_spawns("no thread", 1);  // the command's own task only
    // Even with its one spawn refused, app_play still resolves and the application still starts;
    // the id stays in the running set until the process ends and app-exited arrives.
    const auto outcome = call("app_play");
    EXPECT_TRUE(outcome.resolved) << outcome.json;
    EXPECT_EQ(shell.events_named("app-started").size(), 1u);
    EXPECT_TRUE(state.running_ids->contains(app_id)) << "the application still runs";

    open_gate();
    ASSERT_TRUE(shell.wait_for_event("app-exited"));
    EXPECT_FALSE(state.running_ids->contains(app_id));
}

// An empty manifest address sends no request at all. app_state still reports the installed
// version, with latest and name null, and app_play is refused without leaving the id running.
TEST_F(AppCommands, EmptyManifestAddressAsksNothing) {
    install_by_hand("1.0");
    EXPECT_EQ(
        call("app_state", app_id, "").json,
        R"({"installed":true,"needs_update":false,"running":false,"installed_version":"1.0","latest":null,"name":null})");
    EXPECT_FALSE(call("app_play", app_id, "").resolved);
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(state.running_ids->contains(app_id));
}

TEST_F(AppCommands, SecondPlayWhileDownloadingIsRefused) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::string body = script();
    publish(std::string("1.0"), {{std::string(current_platform.os_name),
                                  AppBin{server.url(build_path), "tivara.sh", std::nullopt}}});
    // The route blocks until release is set, holding the first app_play mid-download; the 10 s
    // bound lets the server thread go even if the test stops early.
    server.route(build_path, [released, body](const testing::Received&) {
        released.wait_for(10s);
        return serving(body);
    });

    auto first = start("app_play", app_id);
    // Waiting for the build request to arrive makes the second app_play land during the download;
    // the state then reports running before anything is installed.
    ASSERT_TRUE(eventually([&] { return server.count(build_path) == 1; }));
    EXPECT_EQ(rejection(call("app_play")), "Cette application est déjà ouverte.");
    const auto during = state_now();
    EXPECT_TRUE(during.running);
    EXPECT_FALSE(during.installed);
    release.set_value();

    // Once released, the first call finishes, and the build has still been fetched only once.
    const auto outcome = first->wait(20s);
    ASSERT_TRUE(outcome && outcome->resolved) << (outcome ? outcome->json : "no answer");
    EXPECT_EQ(server.count(build_path), 1u);
}

// ---------------------------------------------------------------------------------------------

struct DownloadCase {
    const char* title;
    std::string installed_version;  // installed by hand before the call
    bool exec_present;
    std::string published_version;
    bool downloads;
};

class WhenToDownload : public AppCommands, public ::testing::WithParamInterface<DownloadCase> {};

// Versions are compared as exact text: newer, older, a case change or a trailing space all
// reinstall, as does an equal version whose executable is gone. Only equal text with the
// executable present skips the download, and then the only progress event is the launch one.
TEST_P(WhenToDownload, AnyDifferenceReinstallsAndEqualityOnlyStarts) {
    const auto& c = GetParam();
    install_by_hand(c.installed_version);
    if (!c.exec_present) fs::remove(folder() / "tivara.sh");
    if (c.downloads) {
        publish_build(c.published_version, "fresh.sh", std::nullopt, serving(script()));
    } else {
        publish(c.published_version, {});  // no build at all: it is not looked at
    }

    const auto outcome = call("app_play");
    ASSERT_TRUE(outcome.resolved) << outcome.json;
    EXPECT_EQ(server.count(build_path), c.downloads ? 1u : 0u);
    if (c.downloads) {
        EXPECT_EQ(read_text(folder() / "installed.json"),
                  R"({"version":")" + c.published_version + R"(","exec":"fresh.sh"})");
        EXPECT_FALSE(fs::exists(folder() / "notes.txt")) << "an update replaces the whole folder";
    } else {
        std::vector<std::string> shown;
        for (const auto& event : progress()) shown.push_back(progress_text(event));
        EXPECT_EQ(shown, std::vector<std::string>{"launch:1/1:Lancement de Tivara…"});
        EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, WhenToDownload,
    ::testing::Values(DownloadCase{"newer", "1.0", true, "1.1", true},
                      DownloadCase{"older", "1.1", true, "1.0", true},
                      DownloadCase{"case_only", "v1.0", true, "V1.0", true},
                      DownloadCase{"trailing_space", "1.0", true, "1.0 ", true},
                      DownloadCase{"equal_but_executable_deleted", "1.0", false, "1.0", true},
                      DownloadCase{"equal", "1.0", true, "1.0", false}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

class ProgressEvents : public AppCommands, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgressEvents, OnePerPieceWithTheAnnouncedLengthOrZero) {
    const bool announced = GetParam();
    // The script is padded past 300 KiB. At least four events are required: the opening one, one
    // or more for received pieces, the installing one and the launch one.
    const std::string body = script() + "# " + std::string(300 * 1024, 'x') + "\n";
    publish_build("1.0", "tivara.sh", std::nullopt,
                  announced ? serving(body) : without_length(body));
    ASSERT_TRUE(call("app_play").resolved);

    const auto events = progress();
    ASSERT_GE(events.size(), 4u);
    // With an announced length, every piece event carries it as total; when chunked, total stays
    // 0, so the installing event reads app:0/0.
    const std::uint64_t total = announced ? body.size() : 0;
    EXPECT_EQ(progress_text(events.front()), "app:0/0:Téléchargement de Tivara…");
    std::uint64_t previous = 0;
    // The condition i + 2 < size skips the last two events, so only piece events are checked: each
    // must raise done strictly, and the last must reach the body's full size.
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i].phase, "app");
        EXPECT_EQ(events[i].label, "Téléchargement de Tivara…");
        EXPECT_EQ(events[i].total, total);
        EXPECT_GT(events[i].done, previous);
        previous = events[i].done;
    }
    EXPECT_EQ(previous, body.size());
    EXPECT_EQ(progress_text(events[events.size() - 2]),
              fmt::format("app:{}/{}:Installation…", total, total));
    EXPECT_EQ(progress_text(events.back()), "launch:1/1:Lancement de Tivara…");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProgressEvents, ::testing::Bool(), [](const auto& case_info) {
    return case_info.param ? "announced" : "chunked";
});

// ---------------------------------------------------------------------------------------------

class FailedDownload : public AppCommands, public ::testing::WithParamInterface<Reply> {};

// A download that breaks off or answers 404 leaves the record, the executable and notes.txt as
// they were, and never emits the installing event; the state still shows 1.0, needing the update
// to 2.0.
TEST_P(FailedDownload, KeepsThePreviousInstallation) {
    install_by_hand("1.0");
    const auto record_before = read_text(folder() / "installed.json");
    const auto executable_before = read_text(folder() / "tivara.sh");
    publish_build("2.0", "tivara.sh", std::nullopt, GetParam());

    const auto message = rejection(call("app_play"));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(read_text(folder() / "installed.json"), record_before);
    EXPECT_EQ(read_text(folder() / "notes.txt"), "kept by the application");
    EXPECT_EQ(read_text(folder() / "tivara.sh"), executable_before);
    for (const auto& event : progress()) EXPECT_NE(event.label, "Installation…");

    const auto now = state_now();
    EXPECT_EQ(now.installed_version, "1.0");
    EXPECT_TRUE(now.needs_update);
    EXPECT_FALSE(now.running);
}

INSTANTIATE_TEST_SUITE_P(Replies, FailedDownload,
                         ::testing::Values(cut_halfway(std::string(64 * 1024, 'x')),
                                           serving("gone", 404)),
                         [](const auto& case_info) {
                             // Names the two replies by whether the body is cut short.
                             return case_info.param.cut_short ? "cut_halfway" : "not_found";
                         });

struct BrokenBuildCase {
    const char* title;
    std::string exec;
    std::optional<std::string> archive;
    std::string body;
    std::string message;  // part of the answer
};

class BrokenBuild : public AppCommands, public ::testing::WithParamInterface<BrokenBuildCase> {};

// A build that fails after download leaves the application folder without an installed.json, so
// the state reads not installed, and no escape.sh appears in the applications folder; the answer
// names the reason.
TEST_P(BrokenBuild, LeavesTheFolderWithoutRecordAndWritesNothingOutside) {
    const auto& c = GetParam();
    install_by_hand("1.0");
    publish_build("2.0", c.exec, c.archive, serving(c.body));

    const auto message = rejection(call("app_play"));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(folder() / "installed.json"));
    EXPECT_FALSE(fs::exists(apps_dir() / "escape.sh"));
    const auto now = state_now();
    EXPECT_FALSE(now.installed);
    EXPECT_FALSE(now.running);
}

// Each of these is refused with the quoted text in the answer: archive entries reaching out of the
// folder, archives carrying their own installed.json with or without a leading "./", content that
// is not the declared format, and a bare build whose exec lies in a sub-folder.
INSTANTIATE_TEST_SUITE_P(
    Builds, BrokenBuild,
    ::testing::Values(
        BrokenBuildCase{
            "zip_entry_leaving_the_folder", "tivara.sh", "zip",
            pack_zip({{"tivara.sh", "#!/bin/sh\n", 0755}, {"../escape.sh", "#!/bin/sh\n", 0755}}),
            "../escape.sh"},
        BrokenBuildCase{"tar_gz_entry_leaving_the_folder", "tivara.sh", "tar.gz",
                        pack_tar_gz({{"../escape.sh", "#!/bin/sh\n", 0755}}), "../escape.sh"},
        // The record an archive carries is no record: the install it came with never ended.
        BrokenBuildCase{"zip_carrying_its_own_record", "tivara.sh", "zip",
                        pack_zip({{"tivara.sh", "#!/bin/sh\n", 0755},
                                  {"installed.json", R"({"version":"2.0","exec":"tivara.sh"})"},
                                  {"../escape.sh", "#!/bin/sh\n", 0755}}),
                        "(nom réservé) : installed.json"},
        BrokenBuildCase{
            "tar_gz_carrying_its_own_record", "tivara.sh", "tar.gz",
            pack_tar_gz({{"tivara.sh", "#!/bin/sh\n", 0755},
                         {"./installed.json", R"({"version":"2.0","exec":"tivara.sh"})"},
                         {"../escape.sh", "#!/bin/sh\n", 0755}}),
            "(nom réservé) : ./installed.json"},
        BrokenBuildCase{"zip_that_is_not_one", "tivara.sh", "zip", "#!/bin/sh\n", "zip"},
        BrokenBuildCase{"tar_gz_that_is_a_zip", "tivara.sh", "tar.gz",
                        pack_zip({{"tivara.sh", "x"}}), "tar.gz"},
        BrokenBuildCase{"bare_build_in_a_sub_folder", "bin/tivara.sh", std::nullopt, "#!/bin/sh\n",
                        "bin"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// A build that fills the disk is not recorded over what it half wrote.
TEST_F(AppCommands, ABuildLargerThanTheFreeDiskIsNotRecorded) {
    // 2 << 20 bytes is 2 MiB of room; the packed asset is four times that, 8 MiB, so unpacking
    // cannot fit.
    constexpr std::uint64_t room = std::uint64_t{2} << 20;
    testing::SmallDisk disk(sandbox.data_home(), room);
    // Skipped where the small disk cannot be mounted, with the reason it gives.
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    install_by_hand("1.0");
    publish_build("2.0", "tivara.sh", "tar.gz",
                  serving(pack_tar_gz({{"tivara.sh", script(), 0755},
                                       {"share/assets.pak", std::string(4 * room, 'a')}})));

    // The unpacking says so itself, before there is a record to write.
    const auto message = rejection(call("app_play"));
    // The refusal names the entry that did not fit and carries the system's no-space message.
    EXPECT_NE(message.find("share/assets.pak"), std::string::npos) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(folder() / "installed.json"));
    EXPECT_FALSE(state_now().installed);
}

struct NeighbourCase {
    const char* title;
    std::string archive;
    Packer pack;
    testing::apps::PackedFile link;
    std::string exec;
};

class LinkIntoANeighbour : public AppCommands,
                           public ::testing::WithParamInterface<NeighbourCase> {};

// A link named with "." components is judged where it is written: neither the run bit, nor the
// start, nor the record reaches another application's folder.
TEST_P(LinkIntoANeighbour, IsRefusedAndTheNeighbourStaysAsItWas) {
    const auto& c = GetParam();
    const fs::path other = apps_dir() / "otherapp";
    const std::string other_record = installed_to_json(Installed{"3.0", "bin/tool"});
    sandbox.write(other / "installed.json", other_record);
    sandbox.write(other / "bin/tool", script());
    // Mode 0644 on the neighbour's tool makes any run bit set through a link visible below.
    fs::permissions(other / "bin/tool", static_cast<fs::perms>(0644));
    publish_build("1.0", c.exec, c.archive, serving(c.pack({c.link})));

    EXPECT_EQ(rejection(call("app_play")),
              "entrée d'archive refusée (hors du dossier) : " + c.link.name);
    EXPECT_EQ(read_text(other / "installed.json"), other_record);
    EXPECT_EQ(fs::status(other / "bin/tool").permissions() & fs::perms::all,
              static_cast<fs::perms>(0644));
    EXPECT_TRUE(shell.events_named("app-started").empty());
    // symlink_status does not follow a link, so this checks that the application folder is still a
    // real folder and has not been replaced by the archive's link.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));
    EXPECT_FALSE(state_now().installed);
}

// In one pair of cases, a link named "run/." inside the exec's folder points at the neighbour's
// tool. In the other, a link named "." points at the neighbour's folder itself, with exec
// bin/tool. Both packers are tried.
INSTANTIATE_TEST_SUITE_P(
    Builds, LinkIntoANeighbour,
    ::testing::Values(NeighbourCase{"zip_link_in_the_executables_dot_folder",
                                    "zip",
                                    pack_zip,
                                    {"run/.", "../otherapp/bin/tool", 0777, true},
                                    "run"},
                      NeighbourCase{"tar_gz_link_in_the_executables_dot_folder",
                                    "tar.gz",
                                    pack_tar_gz,
                                    {"run/.", "../otherapp/bin/tool", 0777, true},
                                    "run"},
                      NeighbourCase{"zip_dot_link_to_the_neighbour",
                                    "zip",
                                    pack_zip,
                                    {".", "otherapp", 0777, true},
                                    "bin/tool"},
                      NeighbourCase{"tar_gz_dot_link_to_the_neighbour",
                                    "tar.gz",
                                    pack_tar_gz,
                                    {".", "otherapp", 0777, true},
                                    "bin/tool"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

struct RefusalCase {
    const char* title;
    std::string id;
    std::map<std::string, AppBin> bin;  // "BUILD" in a url stands for the build's address
    std::string message;                // the whole answer, or a part of it when `partial`
    bool partial = false;
};

class RefusedBeforeDownload : public AppCommands,
                              public ::testing::WithParamInterface<RefusalCase> {};

// A manifest refused before download fetches no build, keeps the earlier 1.0 install and its own
// files, and leaves the asked id out of the running set.
TEST_P(RefusedBeforeDownload, ChangesNothingAndFreesTheId) {
    const auto& c = GetParam();
    install_by_hand("1.0");
    std::map<std::string, AppBin> bin = c.bin;
    // Builds published with the marker url BUILD get the test server's real build address.
    for (auto& [os, build] : bin)
        if (build.url == "BUILD") build.url = server.url(build_path);
    publish("2.0", bin);
    server.route(build_path, serving(script()));

    const auto message = rejection(call("app_play", c.id));
    if (c.partial) {
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    } else {
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(server.count(build_path), 0u);
    EXPECT_EQ(read_installed_app(app_id), "1.0");
    EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
    EXPECT_FALSE(state.running_ids->contains(c.id));
}

// The platform's own key, so the first case can publish only the other one.
const std::string here(current_platform.os_name);
// Covers no build for this platform, an empty bin, build addresses that are not https or not
// absolute, execs and ids reaching outside their folder, ids and execs carrying a NUL, and an exec
// with control characters shown escaped in the answer.
INSTANTIATE_TEST_SUITE_P(
    Manifests, RefusedBeforeDownload,
    ::testing::Values(
        RefusalCase{"no_build_for_this_platform",
                    app_id,
                    {{here == "windows" ? "linux" : "windows", AppBin{"BUILD", "t", std::nullopt}}},
                    fmt::format("Tivara n'est pas disponible pour cet OS ({}).", here)},
        RefusalCase{"empty_bin",
                    app_id,
                    {},
                    fmt::format("Tivara n'est pas disponible pour cet OS ({}).", here)},
        RefusalCase{"build_over_http",
                    app_id,
                    {{here, AppBin{"http://127.0.0.1:1/t", "t", std::nullopt}}},
                    "https",
                    true},
        RefusalCase{"relative_build_address",
                    app_id,
                    {{here, AppBin{"/builds/tivara", "t", std::nullopt}}},
                    "https",
                    true},
        RefusalCase{"exec_leaving_the_folder",
                    app_id,
                    {{here, AppBin{"BUILD", "../tivara.sh", std::nullopt}}},
                    "../tivara.sh",
                    true},
        RefusalCase{"exec_with_a_drive",
                    app_id,
                    {{here, AppBin{"BUILD", "C:\\t.exe", std::nullopt}}},
                    "C:\\t.exe",
                    true},
        RefusalCase{"id_with_a_separator",
                    "../tivara",
                    {{here, AppBin{"BUILD", "t", std::nullopt}}},
                    "../tivara",
                    true},
        // The system calls stop at the NUL: these would empty the data folder or the
        // applications folder, or name the application's parent folder as the executable.
        RefusalCase{"id_naming_the_data_folder_through_a_nul",
                    "..\0"s,
                    {{here, AppBin{"BUILD", "t", std::nullopt}}},
                    "identifiant d'application refusé",
                    true},
        RefusalCase{"id_naming_the_applications_folder_through_a_nul",
                    "\0"s,
                    {{here, AppBin{"BUILD", "t", std::nullopt}}},
                    "identifiant d'application refusé",
                    true},
        RefusalCase{"exec_naming_the_parent_through_a_nul",
                    app_id,
                    {{here, AppBin{"BUILD", "..\0"s, std::nullopt}}},
                    "exécutable refusé",
                    true},
        // The page is shown the refused name with its control characters escaped.
        RefusalCase{
            "exec_with_terminal_sequences",
            app_id,
            {{here, AppBin{"BUILD", "bin/\x1b[2J\x07t", std::nullopt}}},
            "exécutable refusé (hors du dossier de l'application) : \"bin/\\u001b[2J\\u0007t\"",
            false}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

TEST_F(AppCommands, ManifestThatCannotBeHadFailsThePlayAndBlanksTheState) {
    install_by_hand("1.0");
    server.route(manifest_path, serving("", 404));
    EXPECT_NE(rejection(call("app_play")).find("404"), std::string::npos);
    server.route(manifest_path, serving(R"({"name":"Tivara","version":"2.0"})"));
    const auto message = rejection(call("app_play"));
    EXPECT_EQ(message.find("bin"), std::string::npos)
        << "the reader's detail stays out: " << message;
    EXPECT_FALSE(state.running_ids->contains(app_id));

    const auto now = state_now();
    EXPECT_EQ(now.installed_version, "1.0");
    EXPECT_EQ(now.latest, std::nullopt);
    EXPECT_EQ(now.name, std::nullopt);
    EXPECT_FALSE(now.needs_update);
}

// A manifest address over plain http is refused before any request: the plain server counts none,
// and the state has no latest version.
TEST_F(AppCommands, ManifestOverHttpIsNotAsked) {
    testing::PlainServer plain;
    plain.route(manifest_path, serving(json::to_compact(AppManifest{"Tivara", "1.0", {}})));
    EXPECT_FALSE(call("app_play", app_id, plain.url(manifest_path)).resolved);
    EXPECT_EQ(state_now().latest, std::nullopt);
    EXPECT_EQ(plain.count(), 0u);
}

TEST_F(AppCommands, InstalledBuildThatDoesNotStartIsNotDownloadedAgain) {
    // "ZIP" is no packing: the archive itself becomes the executable.
    publish_build("1.0", "tivara", "ZIP", serving(pack_zip({{"tivara", script(), 0755}})));
    // Both attempts fail to launch, yet the build is fetched once: the first attempt records 1.0
    // before the launch fails, and the second finds that version installed and does not download
    // again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto message = rejection(call("app_play"));
        EXPECT_TRUE(message.starts_with("échec du lancement : ")) << message;
    }
    EXPECT_EQ(server.count(build_path), 1u);
    EXPECT_EQ(read_installed_app(app_id), "1.0");
    EXPECT_FALSE(state.running_ids->contains(app_id));
}

// ---------------------------------------------------------------------------------------------

struct LaunchCase {
    const char* title;
    std::optional<std::string> record;
    std::optional<unsigned> exec_mode;  // "app" written with this mode; none: no file
    std::string message;                // the whole answer
};

class LaunchFailures : public ::testing::TestWithParam<LaunchCase> {};

// Calls launch_installed_app directly in a fresh sandbox, with no fixture or server; the marker
// "PATH" stands for the missing-executable message with the executable's full path.
TEST_P(LaunchFailures, SayWhatIsMissing) {
    Sandbox sandbox;
    const auto& c = GetParam();
    if (c.record) sandbox.write(folder() / "installed.json", *c.record);
    if (c.exec_mode) {
        sandbox.write(folder() / "app", "#!/bin/sh\n");
        fs::permissions(folder() / "app", static_cast<fs::perms>(*c.exec_mode));
    }
    auto child = launch_installed_app(app_id);
    ASSERT_FALSE(child.has_value());
    const std::string expected =
        c.message == "PATH" ? "Exécutable introuvable : " + (folder() / "app").string() : c.message;
    EXPECT_EQ(child.error().outermost(), expected);
}

// A missing or non-UTF-8 record reads as not installed, and a record without exec gives the
// reader's own message. An executable without run bits gives the system's error after the launch
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Folders, LaunchFailures,
    ::testing::Values(
        LaunchCase{"no_record", std::nullopt, 0755, "L'application n'est pas installée."},
        LaunchCase{"record_not_utf8", "{\"version\":\"\xFF\",\"exec\":\"app\"}", 0755,
                   "L'application n'est pas installée."},
        LaunchCase{"record_without_exec", R"({"version":"1.0"})", 0755, "missing field `exec`"},
        LaunchCase{"executable_missing", R"({"version":"1.0","exec":"app"})", std::nullopt, "PATH"},
        // The system's text alone, not the program before it.
        LaunchCase{"not_executable", R"({"version":"1.0","exec":"app"})", 0644,
                   "échec du lancement : Permission denied"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// The refused id ".." is reported as not installed rather than as a path error.
TEST(LaunchInstalledApp, RefusedIdIsNotInstalled) {
    Sandbox sandbox;
    auto child = launch_installed_app("..");
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().outermost(), "L'application n'est pas installée.");
}

// ---------------------------------------------------------------------------------------------

struct ChoiceCase {
    const char* os_name;
    std::vector<std::string> published;
    std::optional<std::string> chosen_url;  // none: not available
};

class BuildChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The manifest's platform key must equal os_name exactly: "Windows" does not match "windows". No
// matching key means not available, with the platform named in the message.
TEST_P(BuildChoice, TakesThePlatformsExactKey) {
    const auto& c = GetParam();
    AppManifest manifest{"Tivara", "1.0", {}};
    for (const auto& os : c.published)
        manifest.bin[os] = AppBin{"https://h/" + os, "t", std::nullopt};
    auto build = choose_build(manifest, c.os_name);
    if (c.chosen_url) {
        ASSERT_TRUE(build.has_value()) << build.error().outermost();
        EXPECT_EQ(build->url, *c.chosen_url);
    } else {
        ASSERT_FALSE(build.has_value());
        EXPECT_EQ(build.error().outermost(),
                  fmt::format("Tivara n'est pas disponible pour cet OS ({}).", c.os_name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, BuildChoice,
    ::testing::Values(ChoiceCase{"windows", {"windows", "linux"}, "https://h/windows"},
                      ChoiceCase{"linux", {"windows", "linux"}, "https://h/linux"},
                      ChoiceCase{"windows", {"linux", "Windows"}, std::nullopt},
                      ChoiceCase{"linux", {"windows"}, std::nullopt},
                      ChoiceCase{"windows", {}, std::nullopt}));

}  // namespace
}  // namespace vantora
