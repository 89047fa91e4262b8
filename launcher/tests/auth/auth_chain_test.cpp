/*
 * Tests xbox_minecraft_login, which turns a Microsoft access token into a Minecraft session
 * through four requests to a local test server: Xbox Live, XSTS, the Minecraft services login and
 * the profile. FakeSignInServices gives each path a default reply. A test may replace that reply
 * with set() and restore it with reset(), while server.received() and count() record what arrived.
 * The table test changes one reply at a time. It checks the outermost error and how many requests
 * were sent, which shows at which step the chain stopped.
 */
#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "auth/sign_in_fixtures.hpp"

namespace vantora {
namespace {

using testing::FakeSignInServices;
using testing::json_reply;
using testing::Reply;
namespace paths = testing::sign_in_paths;

// Members are built in declaration order, so server exists before services is built on it; client
// dereferences the result of build(), so the fixture relies on that build succeeding.
class ChainTest : public ::testing::Test {
  protected:
    testing::TestServer server;
    FakeSignInServices services{server};
    Endpoints endpoints = testing::test_endpoints();
    http::Client client = *http::Client::build();

    // Every test passes the same Microsoft token, which the first test finds again as the
    // RpsTicket of the Xbox body.
    Result<Session> run() { return xbox_minecraft_login(client, endpoints, "ms-access"); }
};

TEST_F(ChainTest, SendsTheFourRequestsInOrderWithSortedCompactBodies) {
    auto session = run();
    ASSERT_TRUE(session) << session.error().chain_text();
    EXPECT_EQ(session->name, "Steve");
    EXPECT_EQ(session->uuid, "0123abcd");
    EXPECT_EQ(session->access_token, "mc-access");

    // The count is exactly four and the order fixed: each step needs a value from the answer
    // before it.
    const auto all = server.received();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].path, paths::xbox);
    EXPECT_EQ(all[1].path, paths::xsts);
    EXPECT_EQ(all[2].path, paths::minecraft_login);
    EXPECT_EQ(all[3].path, paths::profile);

    // Only the first three are POSTs with JSON bodies; the profile at index 3 is a GET, checked
    // below.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i].method, "POST");
        EXPECT_EQ(all[i].headers.at("content-type"), "application/json");
    }
    // Bodies are compared as exact strings. Keys are sorted at each level (AuthMethod, RpsTicket,
    // SiteName; then Properties, RelyingParty, TokenType) and no whitespace is allowed, so a
    // change of key order or spacing fails here.
    EXPECT_EQ(
        all[0].body,
        R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"ms-access","SiteName":"user.auth.xboxlive.com"},)"
        R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(all[1].body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
              R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    // The identity token joins the user hash from the XSTS answer (hash-2) and the XSTS token as
    // "XBL3.0 x=<hash>;<token>".
    EXPECT_EQ(all[2].body, R"({"identityToken":"XBL3.0 x=hash-2;xsts-token"})");
    EXPECT_EQ(all[2].headers.at("accept"), "application/json");
    EXPECT_EQ(all[3].method, "GET");
    EXPECT_EQ(all[3].headers.at("authorization"), "Bearer mc-access");
}

// With no DisplayClaims in the XSTS answer, the hash from the Xbox answer (hash-1) fills the
// identity token instead.
TEST_F(ChainTest, AnXstsAnswerWithoutClaimsKeepsTheFirstUserHash) {
    services.set(paths::xsts, json_reply(R"({"Token":"xsts-token"})"));
    ASSERT_TRUE(run());
    EXPECT_EQ(server.received(paths::minecraft_login).at(0).body,
              R"({"identityToken":"XBL3.0 x=hash-1;xsts-token"})");
}

// An id that is a number rather than text gives an empty uuid, not a failure.
TEST_F(ChainTest, AProfileWithoutIdGivesAnEmptyUuid) {
    services.set(paths::profile, json_reply(R"({"name":"Steve","id":42})"));
    auto session = run();
    ASSERT_TRUE(session) << session.error().chain_text();
    EXPECT_EQ(session->name, "Steve");
    EXPECT_EQ(session->uuid, "");
}

// One row of the table test: which path gets a replaced reply, that reply, the expected outermost
// message, and the request count that shows where the chain stopped.
struct ChainCase {
    const char* label;
    std::string path;
    Reply reply;
    std::optional<std::string> message;  // none: the chain succeeds
    std::size_t requests;                // how many reached the services
};

// The HTTP client's own wording for a body that is not JSON; rows expecting it show that the parse
// failure comes through unchanged.
const std::string decoding = "error decoding response body";

// The full length announced, half of the body sent, then the connection dropped.
Reply cut_short(Reply reply) {
    reply.cut_short = true;
    return reply;
}

TEST_F(ChainTest, EachAnswerDecidesAsItsServiceDoes) {
    // 1000 characters, so the refusal message must keep only the first 300.
    const std::string long_body(1000, 'x');
    // 300 copies of "é" are 600 bytes in UTF-8, and the row using them expects all 300 kept, so
    // the cut counts characters, not bytes.
    std::string two_byte_body;
    for (int i = 0; i < 300; ++i) two_byte_body += "é";
    // The fields of a successful XSTS answer, put after XErr so that a row shows whether the code
    // alone ends the chain.
    const std::string good_xsts =
        R"("Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"hash-2"}]})";

    // A refusal code counts when XErr is a whole non-negative number that fits in 64 bits. This
    // holds even with status 200, zero, or a valid token beside it. A fraction, an exponent, a
    // negative value or 2^64 is passed over, and all four requests are made. Invalid UTF-8 in a
    // refusal becomes U+FFFD. A broken 500 body gives an empty text, while a broken 200 body is
    // reported as unreadable.
    const ChainCase cases[] = {
        {"xbox: no token", paths::xbox, json_reply(R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})"),
         "Xbox Live échec", 1},
        {"xbox: token not text", paths::xbox,
         json_reply(R"({"Token":1,"DisplayClaims":{"xui":[{"uhs":"h"}]}})"), "Xbox Live échec", 1},
        {"xbox: no claims", paths::xbox, json_reply(R"({"Token":"t"})"), "uhs manquant", 1},
        {"xbox: empty xui", paths::xbox, json_reply(R"({"Token":"t","DisplayClaims":{"xui":[]}})"),
         "uhs manquant", 1},
        {"xbox: xui an object", paths::xbox,
         json_reply(R"({"Token":"t","DisplayClaims":{"xui":{"uhs":"h"}}})"), "uhs manquant", 1},
        {"xbox: not JSON", paths::xbox, json_reply("<html>"), decoding, 1},
        {"xsts: no Xbox account", paths::xsts, json_reply(R"({"XErr":2148916233})", 401),
         "Ce compte Microsoft n'a pas de compte Xbox.", 2},
        {"xsts: child account", paths::xsts, json_reply(R"({"XErr":2148916238})", 401),
         "Compte enfant — il faut l'ajouter à une famille.", 2},
        {"xsts: other code", paths::xsts, json_reply(R"({"XErr":2148916227})", 401),
         "Xbox/XSTS a refusé le compte.", 2},
        {"xsts: code zero", paths::xsts, json_reply(R"({"XErr":0})"),
         "Xbox/XSTS a refusé le compte.", 2},
        {"xsts: refusal beside a token", paths::xsts,
         json_reply("{\"XErr\":2148916233," + good_xsts + "}"),
         "Ce compte Microsoft n'a pas de compte Xbox.", 2},
        {"xsts: code with a fraction",
         paths::xsts,
         json_reply("{\"XErr\":2148916233.0," + good_xsts + "}"),
         {},
         4},
        {"xsts: code with an exponent",
         paths::xsts,
         json_reply("{\"XErr\":1e3," + good_xsts + "}"),
         {},
         4},
        {"xsts: negative code", paths::xsts, json_reply("{\"XErr\":-1," + good_xsts + "}"), {}, 4},
        {"xsts: code beyond 64 bits",
         paths::xsts,
         json_reply("{\"XErr\":18446744073709551616," + good_xsts + "}"),
         {},
         4},
        {"xsts: code as text", paths::xsts, json_reply(R"({"XErr":"2148916233"})", 401),
         "XSTS échec", 2},
        {"xsts: no token", paths::xsts, json_reply(R"({})"), "XSTS échec", 2},
        {"xsts: not JSON", paths::xsts, json_reply("Forbidden", 403), decoding, 2},
        {"minecraft: 429 cut at 300 characters", paths::minecraft_login, json_reply(long_body, 429),
         "login_with_xbox 429 — " + long_body.substr(0, 300), 3},
        {"minecraft: 300 two-byte characters kept whole", paths::minecraft_login,
         json_reply(two_byte_body, 500), "login_with_xbox 500 — " + two_byte_body, 3},
        {"minecraft: invalid UTF-8 in a refusal", paths::minecraft_login, json_reply("a\xFF", 403),
         "login_with_xbox 403 — a\xEF\xBF\xBD", 3},
        {"minecraft: empty refusal", paths::minecraft_login, json_reply("", 401),
         "login_with_xbox 401 — ", 3},
        {"minecraft: 200 not JSON", paths::minecraft_login, json_reply("<html>"),
         "réponse Minecraft illisible", 3},
        {"minecraft: 500 not JSON", paths::minecraft_login, json_reply("<html>", 500),
         "login_with_xbox 500 — <html>", 3},
        {"minecraft: 500 whose body breaks off", paths::minecraft_login,
         cut_short(json_reply("Service indisponible", 500)), "login_with_xbox 500 — ", 3},
        {"minecraft: 200 whose body breaks off", paths::minecraft_login,
         cut_short(json_reply(R"({"access_token":"mc-access"})")), "réponse Minecraft illisible",
         3},
        {"minecraft: no access token", paths::minecraft_login, json_reply(R"({"token":"x"})"),
         "token Minecraft manquant", 3},
        {"profile: 404 without name", paths::profile,
         json_reply(R"({"error":"NOT_FOUND","path":"/minecraft/profile"})", 404),
         "Ce compte ne possède pas Minecraft (Java Edition).", 4},
        {"profile: name not text", paths::profile, json_reply(R"({"name":null,"id":"u"})"),
         "Ce compte ne possède pas Minecraft (Java Edition).", 4},
        {"profile: not JSON", paths::profile, json_reply("oops", 404), decoding, 4},
    };
    // reset() runs before each row so that the previous row's reply does not leak in; the count is
    // a difference because the server keeps counting across rows.
    for (const auto& c : cases) {
        services.reset();
        services.set(c.path, c.reply);
        const std::size_t before = server.count();
        auto session = run();
        EXPECT_EQ(server.count() - before, c.requests) << c.label;
        if (!c.message) {
            // gtest streams the message only when the check fails, so error() is called only on a
            // failed session.
            EXPECT_TRUE(session) << c.label << ": " << session.error().chain_text();
            continue;
        }
        // ASSERT ends the whole test at the first row that wrongly succeeds, because error() would
        // have no meaning on a success.
        ASSERT_FALSE(session) << c.label;
        EXPECT_EQ(session.error().outermost(), *c.message) << c.label;
    }
}

// A 400 status fails even though the body holds a valid token and hash; the client's message names
// the status, and XSTS is never contacted.
TEST_F(ChainTest, AnXboxStatusErrorIsTheClientsOwn) {
    services.set(paths::xbox,
                 json_reply(R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":"h"}]}})", 400));
    auto session = run();
    ASSERT_FALSE(session);
    EXPECT_NE(session.error().outermost().find("400"), std::string::npos)
        << session.error().outermost();
    EXPECT_EQ(server.count(paths::xsts), 0u);
}

// Only the Minecraft services login reads past a broken body; the other answers must be whole.
TEST_F(ChainTest, AnotherAnswerWhoseBodyBreaksOffEndsWithTheClientsReadError) {
    // The body carries both Token and name, so it would satisfy any of these steps if read whole;
    // the failure comes only from the broken read, reported with the request's URL.
    for (const auto& path : {paths::xbox, paths::xsts, paths::profile}) {
        services.reset();
        services.set(path, cut_short(json_reply(R"({"Token":"t","name":"Steve"})")));
        auto session = run();
        ASSERT_FALSE(session) << path;
        EXPECT_EQ(session.error().outermost(),
                  "error reading response body from url (" + server.url(path) + ")");
    }
}

TEST_F(ChainTest, AnUnreachableServiceEndsTheChainWithTheClientsError) {
    // The copy is restored at each pass so that only one service at a time points away from the
    // test server.
    const Endpoints reachable = endpoints;
    for (std::string Endpoints::*service : {&Endpoints::xsts, &Endpoints::minecraft_services}) {
        endpoints = reachable;
        // A loopback port where the test expects no listener, so the request fails while being
        // sent.
        endpoints.*service = "https://127.0.0.1:1";
        const std::size_t before = server.count(paths::profile);
        auto session = run();
        ASSERT_FALSE(session);
        EXPECT_TRUE(session.error().outermost().starts_with("error sending request for url ("))
            << session.error().outermost();
        // An unchanged profile count shows the chain stopped before its last step.
        EXPECT_EQ(server.count(paths::profile), before);
    }
}

}  // namespace
}  // namespace vantora
