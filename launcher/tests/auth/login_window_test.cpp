// The sign-in in the real window: the command opens a web view on a stand-in authorize page,
// the navigation hook catches the redirect, and the command answers the profile.
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/auth.hpp"
#include "auth/auth_commands.hpp"
#include "auth/login_window_page.hpp"
#include "auth/sign_in_fixtures.hpp"
#include "core/data_dir.hpp"
#include "launch/pipeline.hpp"
#include "platform/files.hpp"
#include "platform/token_protection.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"
#include "window_harness.hpp"
#include "window_shell/command_bridge.hpp"
#include "window_shell/shell_config.hpp"
#include "window_shell/window_shell.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::window_budget;

// A page that runs `script` in the sign-in window.
std::string page_running(const std::string& script) {
    return "<!DOCTYPE html><html><head><meta "
           "charset=\"UTF-8\"><title>Microsoft</title></head><body><script>" +
           script + "</script></body></html>";
}

// An authorize page that says, through the redirect it makes, whether it could see a bridge to
// the program: a page of the sign-in window must not. It sends back the state it was given, as
// Microsoft does.
std::string authorize_page_probing_the_bridge(const std::string& redirect_page) {
    return page_running(
        "const bridge = typeof window.__VITRAIL__ !== 'undefined' ||"
        " !!(window.webkit && window.webkit.messageHandlers && "
        "window.webkit.messageHandlers.vitrail);"
        "const state = new URLSearchParams(location.search).get('state');"
        "location.replace('" +
        redirect_page +
        "' + (bridge ? '?error=bridge_visible' : '?code=window-code&lc=1036') +"
        " '&state=' + state);");
}

testing::Reply html(std::string body) {
    testing::Reply reply;
    reply.body = std::move(body);
    reply.content_type = "text/html; charset=utf-8";
    return reply;
}

class LoginWindowTest : public ::testing::Test {
  protected:
    LoginWindowTest() {
        state.endpoints.microsoft_login = microsoft.url("");
        bodies.microsoft_login = microsoft_login_command;
        bodies.silent_login = silent_login_command;
        bodies.logout = logout_command;
        app.manage(state);
        app.on_command(make_command_handler(context, bodies));
    }

    void SetUp() override {
        if (!testing::has_display()) GTEST_SKIP() << "no display";
    }

    std::string redirect_page() const { return desktop_redirect_page(state.endpoints); }

    // Runs the sign-in command through the command surface while the app runs; its answer.
    std::optional<testing::RecordingCall::Outcome> sign_in() {
        auto configuration = build_context(testing::login_window_page_files());
        EXPECT_TRUE(configuration) << configuration.error().chain_text();
        if (!configuration) return std::nullopt;
        std::optional<testing::RecordingCall::Outcome> outcome;
        auto status = testing::run_with_driver(app, configuration->context, [&] {
            auto call = testing::RecordingCall::make("microsoft_login");
            EXPECT_TRUE(
                testing::on_ui(app, [&] { EXPECT_TRUE(command_handler(call, context, bodies)); }));
            outcome = call->wait(window_budget);
            EXPECT_TRUE(testing::wait_on_ui(app, [] {
                return testing::find_window(login_window_title) == nullptr;
            })) << "the sign-in window stayed open";
        });
        EXPECT_TRUE(status) << status.error();
        return outcome;
    }

    testing::Sandbox sandbox;
    testing::TestServer server;  // Xbox Live, XSTS and the Minecraft services
    testing::FakeSignInServices services{server};
    testing::PlainServer microsoft;  // the pages the window shows, and the token endpoint
    AppState state = testing::make_app_state(testing::test_endpoints());
    vitrail::App app;
    WindowShell shell{app};
    AppContext context{state, shell};
    CommandBodies bodies;
};

TEST_F(LoginWindowTest, SignsInSignsInAgainSilentlyAndLogsOut) {
    microsoft.route("/oauth20_authorize.srf",
                    html(authorize_page_probing_the_bridge(redirect_page())));
    microsoft.route(
        "/oauth20_token.srf",
        testing::json_reply(R"({"access_token":"ms-access","refresh_token":"ms-refresh-2"})"));

    auto outcome = sign_in();
    ASSERT_TRUE(outcome) << "no answer";
    ASSERT_TRUE(outcome->resolved) << outcome->json;
    EXPECT_EQ(outcome->json, R"({"name":"Steve","uuid":"0123abcd"})");
    EXPECT_EQ(microsoft.count(), 2u);  // the authorize page, then the code exchange
    EXPECT_EQ(state.session.copy()->access_token, "mc-access");
    auto stored = stored_from_json(files::read_file(auth_path()).value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(token_protection::is_protected(stored->refresh_token));

    // The next start: a fresh state, no window.
    AppState next_start = testing::make_app_state(state.endpoints);
    testing::RecordingShell no_window;
    AppContext next_context{next_start, no_window};
    EXPECT_EQ(silent_login_command(next_context).value_or(""),
              R"({"name":"Steve","uuid":"0123abcd"})");
    EXPECT_TRUE(no_window.opened_windows().empty());
    EXPECT_NE(server.received(testing::sign_in_paths::xbox).back().body.find("ms-access"),
              std::string::npos);

    EXPECT_EQ(logout_command(next_context).value_or(""), "null");
    EXPECT_FALSE(fs::exists(auth_path()));
    auto play = play_pipeline(next_context, "127.0.0.1", 25565);
    ASSERT_FALSE(play);
    EXPECT_EQ(play.error().outermost(), "Connecte-toi d'abord.");
    EXPECT_EQ(silent_login_command(next_context).value_or(""), "null");
}

TEST_F(LoginWindowTest, ARefusedConsentClosesTheWindowWithMicrosoftsReason) {
    microsoft.route("/oauth20_authorize.srf", [this](const testing::Received& request) {
        testing::Reply refusal;
        refusal.status = 302;
        refusal.headers["Location"] = redirect_page() +
                                      "?error=access_denied&error_description=The+user+has+denied"
                                      "&state=" +
                                      testing::state_of(request.path);
        return refusal;
    });

    auto outcome = sign_in();
    ASSERT_TRUE(outcome) << "no answer";
    EXPECT_FALSE(outcome->resolved);
    EXPECT_EQ(outcome->json, R"("Microsoft a refusé la connexion: access_denied")");
    EXPECT_EQ(microsoft.count(), 1u);  // no code exchange
    EXPECT_FALSE(state.session.copy());
    EXPECT_FALSE(fs::exists(auth_path()));
}

// A page shown in the window sends a code of its own choosing to the redirect page.
TEST_F(LoginWindowTest, AnInjectedCodeIsRefusedBeforeAnyExchange) {
    microsoft.route(
        "/oauth20_authorize.srf",
        html(page_running("location.replace('" + redirect_page() + "?code=injected-code');")));

    auto outcome = sign_in();
    ASSERT_TRUE(outcome) << "no answer";
    EXPECT_FALSE(outcome->resolved);
    EXPECT_EQ(outcome->json, R"("Connexion refusée : réponse de Microsoft inattendue.")");
    EXPECT_EQ(microsoft.count(), 1u);  // no code exchange
    EXPECT_FALSE(state.session.copy());
    EXPECT_FALSE(fs::exists(auth_path()));
}

}  // namespace
}  // namespace vantora
