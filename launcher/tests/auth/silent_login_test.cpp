/*
 * Tests silent sign-in from a stored refresh token against the fixture's fake Microsoft, Xbox
 * Live, XSTS and Minecraft services, with a MemoryKeyStore holding the key that protects the token
 * in auth.json. Each test seeds the file through store() or as raw text, calls silent_login or its
 * command, then checks the requests the server received, the session left in the app state and
 * what auth.json holds afterwards. The failure tests pin down two rules: nothing is asked of any
 * service when there is no usable file, and the file stays byte for byte when any step fails.
 */
#include <gtest/gtest.h>

#include <filesystem>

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
using testing::json_reply;
namespace paths = testing::sign_in_paths;

class SilentLoginTest : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;
    testing::TestServer server;
    testing::FakeSignInServices services{server};
    AppState state = testing::make_app_state(testing::test_endpoints());
    testing::MemoryKeyStore keys;

    // Writes auth.json through the same save the sign-in uses; the access token given here is not
    // written to the file.
    void store(std::string_view refresh_token) {
        save_stored_login(keys, refresh_token, Session{"Old", "old-uuid", "unused"});
    }
    // An absent file reads as empty text, so before and after can be compared even when no file
    // exists.
    std::string auth_file() const { return files::read_file(auth_path()).value_or(""); }
};

TEST_F(SilentLoginTest, WithoutAFileAnswersNoneAndAsksNobody) {
    // With no auth.json the answer is none, no request reaches any service and the session stays
    // empty.
    EXPECT_FALSE(silent_login(state, keys));
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(state.session.copy());
}

TEST_F(SilentLoginTest, RefreshesRunsTheChainAndSavesTheRenewedToken) {
    store("stored-refresh");
    // A session set beforehand shows that a successful sign-in replaces it.
    state.session.replace(Session{"Previous", "p", "old"});

    auto profile = silent_login(state, keys);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile_to_json(*profile), R"({"name":"Steve","uuid":"0123abcd"})");
    EXPECT_EQ(state.session.copy()->access_token, "mc-access");

    const auto refreshes = server.received(paths::token);
    ASSERT_EQ(refreshes.size(), 1u);
    // The refresh is a form body with exactly these four fields, in this order.
    EXPECT_EQ(refreshes[0].body, http::form_encode({{"client_id", oauth_client_id()},
                                                    {"grant_type", "refresh_token"},
                                                    {"refresh_token", "stored-refresh"},
                                                    {"scope", std::string(oauth_scope)}}));
    // The Microsoft access token from the refresh is what Xbox authentication receives as its
    // ticket.
    EXPECT_NE(server.received(paths::xbox).at(0).body.find(R"("RpsTicket":"ms-access")"),
              std::string::npos);
    // The token answer's new refresh token replaces the stored one, and the file now names the new
    // profile.
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "ms-refresh-2");
    EXPECT_NE(auth_file().find(R"("name":"Steve","uuid":"0123abcd")"), std::string::npos);
}

TEST_F(SilentLoginTest, WithoutARenewedTokenTheStoredOneIsWrittenAgain) {
    store("stored-refresh");
    // This token answer has no refresh_token, so the stored token is written again, now next to
    // the new profile.
    services.set(paths::token, json_reply(R"({"access_token":"ms-access"})"));
    ASSERT_TRUE(silent_login(state, keys));
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "stored-refresh");
    EXPECT_NE(auth_file().find(R"("name":"Steve")"), std::string::npos);
}

TEST_F(SilentLoginTest, AFileOfTheOlderPlainFormSignsInAndIsProtectedAfter) {
    // The older array form holds the token, name and uuid in plain text.
    sandbox.write("data/VantoraLauncher/auth.json", R"(["plain-refresh","Old","old-uuid"])");
    services.set(paths::token, json_reply(R"({"access_token":"ms-access"})"));
    ASSERT_TRUE(silent_login(state, keys));
    EXPECT_NE(server.received(paths::token).at(0).body.find("refresh_token=plain-refresh"),
              std::string::npos);
    // After sign-in the file no longer holds the token in plain text, yet it still reads back
    // through the key.
    EXPECT_EQ(auth_file().find("plain-refresh"), std::string::npos);
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "plain-refresh");
}

// One reply that makes one step of the chain fail; label names the case in failure messages.
struct FailureCase {
    const char* label;
    std::string path;
    testing::Reply reply;
};

TEST_F(SilentLoginTest, AnyFailureAnswersNoneAndLeavesTheFile) {
    const FailureCase cases[] = {
        {"refresh token refused", paths::token,
         json_reply(R"({"error":"invalid_grant","error_description":"expired"})", 400)},
        {"token answer not JSON", paths::token, json_reply("<html>", 503)},
        // The renewed token must not be kept when the chain then fails.
        {"account without the game", paths::profile, json_reply(R"({"error":"NOT_FOUND"})", 404)},
        {"Xbox refusal", paths::xsts, json_reply(R"({"XErr":2148916233})", 401)},
    };
    store("stored-refresh");
    const std::string before = auth_file();
    for (const auto& c : cases) {
        // Resetting first means each case fails at exactly one step; every case compares against
        // the same before text, so no case may write the file.
        services.reset();
        services.set(c.path, c.reply);
        EXPECT_FALSE(silent_login(state, keys)) << c.label;
        EXPECT_FALSE(state.session.copy()) << c.label;
        EXPECT_EQ(auth_file(), before) << c.label;
    }
}

TEST_F(SilentLoginTest, WithTheNetworkDownNothingChanges) {
    store("stored-refresh");
    const std::string before = auth_file();
    // Points Microsoft login at an address where the first request cannot succeed.
    state.endpoints.microsoft_login = "https://127.0.0.1:1";
    EXPECT_FALSE(silent_login(state, keys));
    EXPECT_EQ(auth_file(), before);
}

TEST_F(SilentLoginTest, AnUnusableFileAsksNobodyAndStays) {
    // A duplicated name, a missing uuid, and the protected prefix followed by text that is not
    // JSON; for each one the answer is none and the file is not rewritten.
    const std::string unusable[] = {
        R"({"refresh_token":"t","name":"a","name":"b","uuid":"u"})",
        R"({"refresh_token":"t","name":"a"})",
        "vtp1:not json",
    };
    for (const auto& text : unusable) {
        sandbox.write("data/VantoraLauncher/auth.json", text);
        EXPECT_FALSE(silent_login(state, keys)) << text;
        EXPECT_EQ(auth_file(), text);
    }
    store("stored-refresh");
    // Without the key the protected token cannot be read, so the sign-in stops before any request
    // is sent.
    keys.key.reset();  // the keyring lost the key
    EXPECT_FALSE(silent_login(state, keys));
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(SilentLoginTest, AnEmptyStoredTokenIsRefusedByTheEndpoint) {
    store("");
    services.set(paths::token, json_reply(R"({"error":"invalid_request"})", 400));
    EXPECT_FALSE(silent_login(state, keys));
    // The empty token is still sent, as an empty field followed by the next one, and the
    // endpoint's refusal answers none.
    EXPECT_NE(server.received(paths::token).at(0).body.find("refresh_token=&"), std::string::npos);
}

TEST_F(SilentLoginTest, LogoutForgetsTheSignInAndCanRunTwice) {
    store("stored-refresh");
    ASSERT_TRUE(silent_login(state, keys));
    testing::RecordingShell shell;
    AppContext context{state, shell};
    // The second pass runs with the file already gone and must still answer null.
    for (int time = 0; time < 2; ++time) {
        auto answer = logout_command(context);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, "null");
        EXPECT_FALSE(fs::exists(auth_path()));
        EXPECT_FALSE(state.session.copy());
    }
    // After logout there is no stored sign-in left to use.
    EXPECT_FALSE(silent_login(state, keys));
}

TEST_F(SilentLoginTest, TheCommandAnswersNullWithoutAStoredSignIn) {
    testing::RecordingShell shell;
    AppContext context{state, shell};
    // With no stored sign-in the command succeeds with the JSON text null rather than failing.
    auto answer = silent_login_command(context);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "null");
    EXPECT_EQ(server.count(), 0u);
}

}  // namespace
}  // namespace vantora
