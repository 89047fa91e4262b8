// The outside world of a player's journey on the loopback HTTPS server: the network's web host
// (server list, mod pack, an application's manifest and build), Mojang's and Fabric's hosts
// (mirrors of the real 26.1.2 documents), a Java download holding a recording stand-in, and the
// Microsoft, Xbox Live, XSTS and Minecraft services of a player "Steve".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/sign_in_fixtures.hpp"
#include "provision/mirror.hpp"
#include "support/sandbox.hpp"
#include "support/test_server.hpp"

namespace vantora::testing::e2e {

// Holds the requests of one path until the test opens it, so that the page can be read while a
// step is under way. A gate that goes away opens; a held request outlives it safely.
class Gate {
public:
    Gate() = default;
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void hold(TestServer& server, const std::string& path, Reply reply);
    void open();
    // Whether a request has arrived; waits for one up to the budget.
    [[nodiscard]] bool wait_requested(std::chrono::milliseconds budget);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool requested = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct GameEntry {
    std::string id, name, address;
    std::uint16_t port;
};

inline const GameEntry kelvar{"kelvar", "Kelvar", "play.kelvar.test", 25565};
inline const GameEntry torvane{"torvane", "Torvane", "torvane.vantora.test", 25570};
inline const std::string app_id = "tivara";
inline const std::string app_name = "Tivara";
inline const std::string app_version = "1.4.0";

// The player that FakeSignInServices answers.
inline const std::string player_name = "Steve";
inline const std::string player_uuid = "0123abcd";
inline const std::string player_token = "mc-access";

class JourneyWorld {
public:
    explicit JourneyWorld(const Sandbox& sandbox);

    // The published list: the two game servers and the application.
    void publish_servers();
    void publish_pack(const std::vector<provision::PackFile>& mods);
    // A tar.gz whose bin/java records the game's command line in game_record().
    void publish_java();
    [[nodiscard]] Reply java_archive() const;
    // The application's manifest and a tar.gz build of a stand-in that notes where it ran.
    void publish_app();
    [[nodiscard]] Reply app_build() const;
    // The authorize page sends the window on to the redirect page with a code, or with
    // Microsoft's refusal, each with the state it was given; or, as a page of someone else's
    // would, with a code of its own and no state.
    void accept_sign_in();
    void refuse_sign_in();
    void inject_sign_in();

    [[nodiscard]] std::string java_path() const;     // server path of the Java download
    [[nodiscard]] std::string client_jar_path();     // server path of the game's client jar
    [[nodiscard]] std::string library_path(std::size_t position);  // of a plain library
    [[nodiscard]] static std::string app_build_path() { return "/builds/tivara.tar.gz"; }
    [[nodiscard]] static std::string app_manifest_path() { return "/apps/tivara.json"; }

    // Where the stand-ins leave their traces, and the file that lets the application end.
    [[nodiscard]] const std::filesystem::path& game_record() const { return game_record_; }
    [[nodiscard]] const std::filesystem::path& app_ran_log() const { return app_ran_log_; }
    [[nodiscard]] const std::filesystem::path& app_gate() const { return app_gate_; }

    TestServer server;
    FakeSignInServices accounts{server};
    provision::GameMirror game{server};

private:
  [[nodiscard]] Reply page_redirecting_with(const std::string& query) const;

  std::filesystem::path game_record_, app_ran_log_, app_gate_;
};

}  // namespace vantora::testing::e2e
