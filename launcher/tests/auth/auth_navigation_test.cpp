/*
 * Tests the Microsoft browser sign-in: percent decoding and encoding, the authorize URL, and
 * login_navigation_hook, which decides for each navigation in the sign-in window whether it may
 * load and whether it answers the waiting sign-in. It also tests microsoft_login end to end. The
 * hook delivers a LoginRedirect through a PendingLogin whose receiver is the future the command
 * waits on. In MicrosoftLoginTest, microsoft_login runs on a worker thread while the test thread
 * pumps the RecordingShell's UI queue. The shell's on_open_window callback plays the window by
 * feeding the hook chosen URLs.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/auth.hpp"
#include "auth/sign_in_fixtures.hpp"
#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeSignInServices;
using testing::json_reply;
namespace paths = testing::sign_in_paths;

// The UTF-8 bytes of U+FFFD, which decoding yields for bytes that do not form valid UTF-8.
const std::string replacement = "\xEF\xBF\xBD";

struct TextCase {
    std::string input;
    std::string output;
};

// '+' becomes a space. An escape without two hex digits after it stays as literal text: in "%%41"
// the first '%' is kept and "%41" still decodes to "A". Hex digits may be either case, and a lone
// "%FF" is not valid UTF-8.
TEST(PercentCodecs, Decode) {
    const TextCase cases[] = {
        {"a%20b+c", "a b c"},
        {"x%4", "x%4"},
        {"%zz", "%zz"},
        {"%C3%A9", "é"},
        {"%c3%a9", "é"},
        {"%FF", replacement},
        {"100%", "100%"},
        {"%%41", "%A"},
        {"M.R3_BAY.-abc", "M.R3_BAY.-abc"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.output) << c.input;
}

// Only letters, digits and "-._~" pass through; every other byte, including '/', '+', ':' and
// newline, becomes an uppercase %XX, so "é" gives two escapes and a space gives %20, never '+'.
TEST(PercentCodecs, Encode) {
    const TextCase cases[] = {
        {"a b/c~", "a%20b%2Fc~"},
        {"é", "%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"https://h:1/p?q=a&b+c", "https%3A%2F%2Fh%3A1%2Fp%3Fq%3Da%26b%2Bc"},
        {"\n", "%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.input), c.output) << c.input;
}

// Only the login base is set; the authorize and redirect URLs below are both built from it.
Endpoints example_endpoints() {
    Endpoints endpoints;
    endpoints.microsoft_login = "https://login.example";
    return endpoints;
}

// The client id must be 16 lowercase hex characters. The query order is fixed, with redirect_uri
// built from the same login base and fully percent-encoded, and the state given last exactly as
// passed.
TEST(AuthorizeUrl, CarriesClientRedirectScopeEncodedAndTheStateLast) {
    EXPECT_EQ(oauth_client_id().size(), 16u);
    EXPECT_EQ(oauth_client_id().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(
        authorize_url(example_endpoints(), "Zq-4_x"),
        "https://login.example/oauth20_authorize.srf?client_id=" + oauth_client_id() +
            "&response_type=code&redirect_uri=https%3A%2F%2Flogin.example%2Foauth20_desktop.srf"
            "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&prompt=select_account"
            "&state=Zq-4_x");
}

// allowed is the hook's return value, where true lets the navigation load; kind is what the
// receiver gets, if anything; value is the decoded code or error.
struct HookCase {
    std::string url;
    bool allowed;
    std::optional<LoginRedirect::Kind> kind;  // what reaches the command, if anything
    std::string value;
};

const std::string page = "https://login.example/oauth20_desktop.srf";
const std::string own_state = "Zq-4_x";  // the sign-in's state
const std::string state_field = "&state=" + own_state;

// Only a URL whose part before the query equals page exactly is looked at: other hosts, other
// pages and a longer path load normally. On the page itself, a query without a code or error that
// has '=' also loads and delivers nothing. This covers a bare "code", a capitalised "Code" and an
// error_description alone.
TEST(LoginNavigationHook, FollowsTheRedirectQueryRules) {
    using Kind = LoginRedirect::Kind;
    // Once a code or error is present the navigation is cancelled. The last code wins, a code
    // beats an error, and the value is percent-decoded with everything up to the next '&', '#frag'
    // included. The state must appear exactly once and equal own_state byte for byte. Another
    // case, an extra character, %2D, an empty, missing, repeated or "State" key all give foreign
    // with an empty value. A bare "state" without '=' is not counted.
    const HookCase cases[] = {
        {"https://login.example/oauth20_authorize.srf?code=x", true, {}, ""},
        {"https://elsewhere.example/?code=x", true, {}, ""},
        {page, true, {}, ""},
        {page + "x?code=1", true, {}, ""},
        {page + "?lc=1033", true, {}, ""},
        {page + "?code", true, {}, ""},
        {page + "?Code=x", true, {}, ""},
        {page + "?code=M.R3_BAY.abc" + state_field, false, Kind::code, "M.R3_BAY.abc"},
        {page + "?code=" + state_field, false, Kind::code, ""},
        {page + "?code=a%2Bb+c%20d" + state_field, false, Kind::code, "a+b c d"},
        {page + "?state=" + own_state + "&code=abc#frag", false, Kind::code, "abc#frag"},
        {page + "?code=first&code=second" + state_field, false, Kind::code, "second"},
        {page + "?error=e&code=c" + state_field, false, Kind::code, "c"},
        {page + "?code&lc=1&code=c" + state_field, false, Kind::code, "c"},
        {page + "?error=access_denied&error_description=The+user+said+no" + state_field, false,
         Kind::error, "access_denied"},
        {page + "?error_description=only" + state_field, true, {}, ""},
        {page + "?lc=1033&state=other", true, {}, ""},
        // Only this sign-in's own state, once, makes the code or error its answer.
        {page + "?code=c&state=other", false, Kind::foreign, ""},
        {page + "?code=c", false, Kind::foreign, ""},
        {page + "?code=c&state=", false, Kind::foreign, ""},
        {page + "?code=c" + state_field + "&state=other", false, Kind::foreign, ""},
        {page + "?code=c&state=other" + state_field, false, Kind::foreign, ""},
        {page + "?code=c" + state_field + state_field, false, Kind::foreign, ""},
        {page + "?code=c&state=" + own_state + "x", false, Kind::foreign, ""},
        {page + "?code=c&state=zq-4_x", false, Kind::foreign, ""},
        {page + "?code=c&state=Zq%2D4_x", false, Kind::foreign, ""},
        {page + "?code=c&State=" + own_state, false, Kind::foreign, ""},
        {page + "?code=c&state" + state_field, false, Kind::code, "c"},
        {page + "?error=access_denied&state=other", false, Kind::foreign, ""},
        {page + "?error=access_denied", false, Kind::foreign, ""},
        {page + "?error=access_denied" + state_field + state_field, false, Kind::foreign, ""},
    };
    for (const auto& c : cases) {
        // A fresh PendingLogin for each row, since each one takes a single delivery.
        auto [pending, receiver] = PendingLogin::create();
        EXPECT_EQ(login_navigation_hook(c.url, page, own_state, *pending), c.allowed) << c.url;
        // wait_for(0s) only checks, without blocking, whether the hook delivered.
        const bool delivered = receiver.wait_for(0s) == std::future_status::ready;
        ASSERT_EQ(delivered, c.kind.has_value()) << c.url;
        if (delivered) {
            const LoginRedirect redirect = receiver.get();
            EXPECT_EQ(redirect.kind, *c.kind) << c.url;
            EXPECT_EQ(redirect.value, c.value) << c.url;
        }
    }
}

// The first delivery is kept; a later redirect is still cancelled so the page never loads.
TEST(LoginNavigationHook, ALaterRedirectIsCancelledButDeliversNothing) {
    auto [pending, receiver] = PendingLogin::create();
    EXPECT_FALSE(
        login_navigation_hook(page + "?code=first" + state_field, page, own_state, *pending));
    EXPECT_FALSE(
        login_navigation_hook(page + "?code=second" + state_field, page, own_state, *pending));
    EXPECT_EQ(receiver.get().value, "first");
}

// Once a foreign answer has ended the sign-in, the genuine redirect cannot replace it.
TEST(LoginNavigationHook, AForeignRedirectEndsTheSignInAndTheRealOneComesTooLate) {
    auto [pending, receiver] = PendingLogin::create();
    EXPECT_FALSE(login_navigation_hook(page + "?code=injected", page, own_state, *pending));
    EXPECT_FALSE(
        login_navigation_hook(page + "?code=real" + state_field, page, own_state, *pending));
    EXPECT_EQ(receiver.get().kind, LoginRedirect::Kind::foreign);
}

TEST(LoginNavigationHook, ARedirectAfterTheCommandEndedIsHarmless) {
    // With no receiver left, the hook must still return false and cancel the navigation.
    auto pending = PendingLogin::create().first;  // the receiver is dropped at once
    EXPECT_FALSE(
        login_navigation_hook(page + "?code=late" + state_field, page, own_state, *pending));
}

// microsoft_login with a stand-in window: the test plays the UI thread and drives the hook.
class MicrosoftLoginTest : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;
    testing::TestServer server;
    FakeSignInServices services{server};
    AppState state = testing::make_app_state(testing::test_endpoints());
    testing::RecordingShell shell;
    AppContext context{state, shell};
    // In-memory keyring for the refresh token; setting available to false stands for a system
    // without one.
    testing::MemoryKeyStore keys;

    // Callers append the state; the base is the server's redirect page, which the exchange also
    // sends as redirect_uri.
    std::string redirect(const std::string& query) const {
        return server.url(paths::redirect) + "?" + query;
    }

    // Runs the command on a worker while this thread serves the UI; `drive` sees the window.
    Result<Profile> sign_in(std::function<void(const NavigationHook&)> drive,
                            std::chrono::milliseconds wait = 10s) {
        // drive is captured by value because the callback stays stored in the shell after this
        // call returns.
        shell.on_open_window = [drive](const ExternalWindow&, const NavigationHook& hook) {
            drive(hook);
        };
        // microsoft_login blocks on the redirect, so it runs on its own thread; the reference
        // capture holds because get() is reached before this function returns.
        auto result =
            std::async(std::launch::async, [&] { return microsoft_login(context, keys, wait); });
        // Opening the window goes through the UI queue, so this thread must keep pumping until the
        // command's future is ready, for at most 30 seconds.
        EXPECT_TRUE(shell.pump_ui_until(
            [&] { return result.wait_for(0s) == std::future_status::ready; }, 30s));
        // Without this last run, closed_windows would not yet show the close.
        shell.run_ui_closures();  // the closing queued at the end
        return result.get();
    }

    // Redirects with the query that `query_of` makes from this sign-in's state.
    Result<Profile> sign_in_answering(std::function<std::string(const std::string&)> query_of) {
        return sign_in([this, query_of](const NavigationHook& hook) {
            // The first navigation is the authorize page, which loads; the second is the redirect,
            // which must be cancelled; the state is read from the URL of the window just opened.
            EXPECT_TRUE(hook(server.url(paths::authorize)));
            EXPECT_FALSE(
                hook(redirect(query_of(testing::state_of(shell.opened_windows().back().url)))));
        });
    }

    // A redirect as Microsoft makes it: the sign-in's state comes back last.
    Result<Profile> sign_in_with(const std::string& query) {
        return sign_in_answering(
            [query](const std::string& own) { return query + "&state=" + own; });
    }
};

TEST_F(MicrosoftLoginTest, ACodeSignsThePlayerIn) {
    // A session is already present; signing in must replace it.
    state.session.replace(Session{"Previous", "p", "old"});
    auto profile = sign_in_with("code=the+code&lc=1033");
    ASSERT_TRUE(profile) << profile.error().chain_text();
    EXPECT_EQ(profile->name, "Steve");
    EXPECT_EQ(profile->uuid, "0123abcd");

    const auto windows = shell.opened_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].label, "ms-login");
    EXPECT_EQ(windows[0].title, "Connexion Microsoft");
    EXPECT_EQ(windows[0].url, authorize_url(state.endpoints, testing::state_of(windows[0].url)));
    EXPECT_EQ(windows[0].width, 520);
    EXPECT_EQ(windows[0].height, 720);
    EXPECT_TRUE(windows[0].centered);
    EXPECT_TRUE(windows[0].decorations);
    EXPECT_EQ(shell.closed_windows(), std::vector<std::string>{"ms-login"});

    const auto exchanges = server.received(paths::token);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    // "the+code" in the redirect reaches the exchange decoded as "the code", and redirect_uri
    // matches the page the hook watched.
    EXPECT_EQ(exchanges[0].body, http::form_encode({{"client_id", oauth_client_id()},
                                                    {"grant_type", "authorization_code"},
                                                    {"code", "the code"},
                                                    {"redirect_uri", server.url(paths::redirect)},
                                                    {"scope", std::string(oauth_scope)}}));

    auto session = state.session.copy();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->name, "Steve");
    EXPECT_EQ(session->access_token, "mc-access");
    EXPECT_EQ(read_stored_refresh_token(keys).value_or(""), "ms-refresh-2");
    // The refresh token goes to the keyring; the auth file exists but does not hold that token in
    // clear.
    EXPECT_EQ(files::read_file(auth_path())->find("ms-refresh-2"), std::string::npos);
}

TEST_F(MicrosoftLoginTest, ARefusedConsentEndsWithMicrosoftsReason) {
    // The message carries the error value, not error_description; no token request is made, no
    // session is set and no auth file is written.
    auto profile = sign_in_with("error=access_denied&error_description=The+user+has+denied");
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().outermost(), "Microsoft a refusé la connexion: access_denied");
    EXPECT_EQ(shell.closed_windows(), std::vector<std::string>{"ms-login"});
    EXPECT_EQ(server.count(paths::token), 0u);
    EXPECT_FALSE(state.session.copy());
    EXPECT_FALSE(fs::exists(auth_path()));
}

TEST_F(MicrosoftLoginTest, EachSignInSendsAFreshUnguessableState) {
    ASSERT_TRUE(sign_in_with("code=c"));
    ASSERT_TRUE(sign_in_with("code=c"));
    const auto windows = shell.opened_windows();
    ASSERT_EQ(windows.size(), 2u);
    const std::string first = testing::state_of(windows[0].url);
    const std::string second = testing::state_of(windows[1].url);
    // 43 characters is 256 bits at 6 bits per character, rounded up from 42.67.
    for (const auto& sent : {first, second}) {
        EXPECT_EQ(sent.size(), 43u);  // 256 random bits in base64url, unpadded
        EXPECT_EQ(sent.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"),
                  std::string::npos)
            << sent;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(windows[1].url, authorize_url(state.endpoints, second));
}

// A page in the window that sends its own code (or error) to the redirect page.
TEST_F(MicrosoftLoginTest, ARedirectOfAnotherSignInIsRefusedAndChangesNothing) {
    struct StateCase {
        const char* label;
        std::function<std::string(const std::string&)> query_of;
    };
    // Each row's query sees the real state, yet none of the queries is a single matching state, so
    // all count as foreign.
    const StateCase cases[] = {
        {"code, another state", [](const std::string&) { return "code=injected&state=other"; }},
        {"code, no state", [](const std::string&) { return "code=injected"; }},
        {"code, the state twice",
         [](const std::string& own) { return "code=injected&state=" + own + "&state=" + own; }},
        {"error, another state",
         [](const std::string&) { return "error=access_denied&state=other"; }},
    };
    // Seeded before every row to show that a refused redirect leaves the file untouched.
    const std::string older = R"({"refresh_token":"older","name":"Alex","uuid":"u"})";
    for (const auto& c : cases) {
        state.session.replace(Session{"Previous", "p", "old"});
        sandbox.write("data/VantoraLauncher/auth.json", older);
        auto profile = sign_in_answering(c.query_of);
        ASSERT_FALSE(profile) << c.label;
        EXPECT_EQ(profile.error().outermost(),
                  "Connexion refusée : réponse de Microsoft inattendue.")
            << c.label;
        EXPECT_EQ(server.count(paths::token), 0u) << c.label;
        // Unlike a failed exchange, a refused redirect keeps the session that was already there.
        EXPECT_EQ(state.session.copy()->access_token, "old") << c.label;
        EXPECT_EQ(*files::read_file(auth_path()), older) << c.label;
        EXPECT_EQ(shell.closed_windows().back(), "ms-login") << c.label;
    }
}

TEST_F(MicrosoftLoginTest, AWindowClosedByHandEndsOnlyAtTheTimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    // The hook lets a consent page load and no redirect ever comes, so the command waits out its
    // 300 ms and still closes the window.
    auto profile = sign_in(
        [](const NavigationHook& hook) { EXPECT_TRUE(hook("https://login.example/consent")); },
        300ms);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().outermost(), "Connexion annulée.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(shell.closed_windows(), std::vector<std::string>{"ms-login"});
}

TEST_F(MicrosoftLoginTest, WithoutRefreshTokenThePlayerIsStillSignedIn) {
    services.set(paths::token, json_reply(R"({"access_token":"ms-access"})"));
    ASSERT_TRUE(sign_in_with("code=c"));
    // "unread" separates a stored empty token, which gives "", from nothing read, which would give
    // "unread".
    EXPECT_EQ(read_stored_refresh_token(keys).value_or("unread"), "");
}

TEST_F(MicrosoftLoginTest, WithoutKeyringTheSignInSucceedsUnsaved) {
    // With no keyring the player is signed in for this run, but no auth file is written.
    keys.available = false;
    ASSERT_TRUE(sign_in_with("code=c"));
    EXPECT_TRUE(state.session.copy());
    EXPECT_FALSE(fs::exists(auth_path()));
}

struct FailureCase {
    const char* label;
    std::string path;
    testing::Reply reply;
    // An empty message means only the word "decoding" is looked for.
    std::string message;  // empty: the HTTP client's own wording
};

TEST_F(MicrosoftLoginTest, AFailedExchangeOrChainChangesNothing) {
    // An error_description ends the exchange even beside an access token. An access token that is
    // not text counts as missing. A profile refusal after a good exchange also leaves the session
    // unset and the auth file as seeded.
    const FailureCase cases[] = {
        {"endpoint's description", paths::token,
         json_reply(R"({"error":"invalid_grant","error_description":"The code has expired."})",
                    400),
         "Auth Microsoft: The code has expired."},
        {"description wins over a token", paths::token,
         json_reply(R"({"access_token":"a","error_description":"odd"})"), "Auth Microsoft: odd"},
        {"no access token", paths::token, json_reply(R"({"refresh_token":"r"})"),
         "access_token manquant"},
        {"access token not text", paths::token, json_reply(R"({"access_token":5})"),
         "access_token manquant"},
        {"answer not JSON", paths::token, json_reply("<html>", 502), ""},
        {"chain refuses", paths::profile, json_reply(R"({"error":"NOT_FOUND"})", 404),
         "Ce compte ne possède pas Minecraft (Java Edition)."},
    };
    const std::string older = R"({"refresh_token":"older","name":"Alex","uuid":"u"})";
    // Replies are reset and the file reseeded for each row, so each row starts from the same
    // state.
    for (const auto& c : cases) {
        services.reset();
        services.set(c.path, c.reply);
        sandbox.write("data/VantoraLauncher/auth.json", older);
        auto profile = sign_in_with("code=c");
        ASSERT_FALSE(profile) << c.label;
        if (!c.message.empty())
            EXPECT_EQ(profile.error().outermost(), c.message) << c.label;
        else
            EXPECT_NE(profile.error().outermost().find("decoding"), std::string::npos) << c.label;
        EXPECT_FALSE(state.session.copy()) << c.label;
        EXPECT_EQ(*files::read_file(auth_path()), older) << c.label;
    }
}

TEST_F(MicrosoftLoginTest, ASecondSignInWhileTheWindowIsTakenEndsAtItsTimeLimit) {
    // The framework refuses a second window labelled "ms-login": the hook is dropped unused.
    auto profile = sign_in([](const NavigationHook&) {}, 200ms);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().outermost(), "Connexion annulée.");
}

}  // namespace
}  // namespace vantora
