// A session bus that does not answer: the keyring cannot keep the key, so the refresh token is
// never written, and signing in still works. Its own executable, because the bus connection
// libsecret makes is kept for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "auth/auth.hpp"
#include "auth/auth_commands.hpp"
#include "auth/sign_in_fixtures.hpp"
#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace paths = testing::sign_in_paths;

// Each test gets its own sandboxed data folder, a loopback server whose services answer as a
// player who owns the game, and app state and a command context built on them; no MemoryKeyStore
// is made here.
class NoSecretServiceTest : public ::testing::Test {
  protected:
    // Runs before any test of the suite, so the first bus connection in the process already sees
    // an address whose socket path does not exist; the final 1 replaces any address the
    // environment already had.
    static void SetUpTestSuite() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantora-test-bus", 1);
    }

    testing::Sandbox sandbox;
    testing::TestServer server;
    testing::FakeSignInServices services{server};
    AppState state = testing::make_app_state(testing::test_endpoints());
    testing::RecordingShell shell;
    AppContext context{state, shell};
};

TEST_F(NoSecretServiceTest, TheKeyringFailsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    auto keyring = secrets::keyring_key_store();
    EXPECT_FALSE(keyring->find_or_create_key());
    EXPECT_FALSE(keyring->find_key());
    // The five-second bound checks that an unreachable bus fails both calls right away, without
    // waiting out a long timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(NoSecretServiceTest, SigningInSucceedsWithoutWritingTheToken) {
    // Plays the user: when the sign-in window opens, the navigation hook gets the redirect address
    // with a code and the state value read back from the window's authorize address, as the
    // service would send them.
    shell.on_open_window = [this](const ExternalWindow& window, const NavigationHook& hook) {
        hook(server.url(paths::redirect) + "?code=c&state=" + testing::state_of(window.url));
    };
    // The command runs on another thread because the main thread must pump the shell's UI loop for
    // the window hook to fire; pumping stops once the future is ready, or fails after 30 seconds.
    auto answer = std::async(std::launch::async, [&] { return microsoft_login_command(context); });
    ASSERT_TRUE(
        shell.pump_ui_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s));
    auto profile = answer.get();
    ASSERT_TRUE(profile) << profile.error().chain_text();
    EXPECT_EQ(*profile, R"({"name":"Steve","uuid":"0123abcd"})");
    EXPECT_TRUE(state.session.copy());
    // The profile and the session show sign-in worked, and the missing auth file shows the save
    // was skipped.
    EXPECT_FALSE(fs::exists(auth_path()));
}

TEST_F(NoSecretServiceTest, AnOlderPlainFileStillSignsInAndIsNotRewritten) {
    const std::string older = R"({"refresh_token":"plain-refresh","name":"Old","uuid":"old-uuid"})";
    sandbox.write("data/VantoraLauncher/auth.json", older);
    // The older plain file needs no key to read, and the sign-in answers the new profile.
    auto answer = silent_login_command(context);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, R"({"name":"Steve","uuid":"0123abcd"})");
    // Saving needs a key that cannot be kept, so the file keeps its exact older text.
    EXPECT_EQ(*files::read_file(auth_path()), older);
}

}  // namespace
}  // namespace vantora
