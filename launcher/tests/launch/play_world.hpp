// A whole play on loopback: the game's services and a mod pack on the test server, a Java
// download holding a recording stand-in, a signed-in AppState, and the command surface wired to
// the play and state-query bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/session.hpp"
#include "launch/java_download.hpp"
#include "provision/mirror.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"
#include "support/test_server.hpp"

namespace vantora::testing::launch {

struct ProgressSeen {
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string label;
    bool operator==(const ProgressSeen&) const = default;
};

class PlayWorld {
  public:
    inline static const std::string pack_version = "1.4.0";

    PlayWorld();
    // Lets every stand-in game end and waits for their exit events, so no watcher outlives the
    // shell.
    ~PlayWorld();
    PlayWorld(const PlayWorld&) = delete;
    PlayWorld& operator=(const PlayWorld&) = delete;

    Sandbox sandbox;
    TestServer server;
    provision::GameMirror mirror{server};
    AppState state;
    RecordingShell shell{RecordingShell::Tasks::threads};
    AppContext context{state, shell};
    CommandBodies bodies;
    const Session player{"Alex", "9f8e7d6c", "minecraft-access-token"};
    // Where the stand-in game writes its arguments (see recording_java_script).
    const std::filesystem::path record = sandbox.root() / "game-run";

    void sign_in() { state.session.replace(player); }
    // Serves the Java download (with its digest): a tar.gz holding `script` as
    // jdk-25-jre/bin/java.
    void serve_java(const std::string& script);

    // Calls a command through the command surface; the caller waits on the call.
    std::shared_ptr<RecordingCall> start(const std::string& name,
                                         const std::string& args_json = "{}");
    RecordingCall::Outcome call(const std::string& name, const std::string& args_json = "{}");
    static std::string play_args(const std::string& id, const std::string& address,
                                 std::uint16_t port);

    [[nodiscard]] std::vector<ProgressSeen> progress() const;
    // Every event name in order, "progress" included.
    [[nodiscard]] std::vector<std::string> event_names() const;
};

}  // namespace vantora::testing::launch
