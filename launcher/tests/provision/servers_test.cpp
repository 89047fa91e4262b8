/*
 * Tests the server list offered to the user. fetch_servers reads a published JSON document from a
 * local TestServer and falls back to the three built-in servers whenever that document is missing,
 * malformed or holds any entry it refuses. builtin_servers builds that fallback from the
 * endpoints, and get_servers_command writes whichever list wins as a JSON array for the command
 * answer. The FetchServers fixture owns one TestServer and one HTTP client, and each
 * fetch_published call installs its reply before fetching.
 */
#include "provision/servers.hpp"

#include <gtest/gtest.h>

#include "provision/mirror.hpp"
#include "support/recording_shell.hpp"
#include "support/test_server.hpp"

namespace vantora {
namespace {

using testing::Reply;
using testing::TestServer;
using testing::provision::reply;
using testing::provision::server_endpoints;
using testing::provision::test_client;

// Reduces a list to its ids in order, so whole lists can be compared, and a failure printed, as
// plain strings.
std::vector<std::string> ids_of(const std::vector<ServerInfo>& servers) {
    std::vector<std::string> ids;
    for (const auto& server : servers) ids.push_back(server.id);
    return ids;
}

// The ids of builtin_servers in their order; a fetch that ends with exactly this list is taken to
// have fallen back.
const std::vector<std::string> builtin_ids = {"kelvar", "torvane", "tivara"};

class FetchServers : public ::testing::Test {
protected:
    // Routes `answer` to the path of the published list, then fetches through the fixture's client
    // from that server's endpoints.
    std::vector<ServerInfo> fetch_published(Reply answer) {
        server.route("/mods/vantora-servers.json", std::move(answer));
        return fetch_servers(client, server_endpoints(server));
    }

    TestServer server;
    http::Client client = test_client();
};

// Every case must give the whole built-in list, never a partial or empty one. One bad entry
// discards the whole document. Ports must be whole JSON integers from 0 to 65535, so 25565.0 and
// "25565" are refused. A key repeated in one object, a null string field and an array entry of
// nine values, one more than ServerInfo's eight fields, are refused too. So are non-200 statuses
// and bodies holding anything but whitespace around one JSON document.
TEST_F(FetchServers, UnusableDocumentsFallBackToTheBuiltInList) {
    const std::string valid = R"({"servers":[{"id":"x","name":"X"}]})";
    const struct {
        const char* what;
        int status;
        std::string body;
    } cases[] = {
        {"empty list", 200, R"({"servers":[]})"},
        {"no servers key", 200, R"({})"},
        {"entry without name", 200, R"({"servers":[{"id":"x"}]})"},
        {"port too large", 200, R"({"servers":[{"id":"x","name":"X","port":70000}]})"},
        {"negative port", 200, R"({"servers":[{"id":"x","name":"X","port":-1}]})"},
        {"fractional port", 200, R"({"servers":[{"id":"x","name":"X","port":25565.5}]})"},
        {"port written as a float", 200, R"({"servers":[{"id":"x","name":"X","port":25565.0}]})"},
        {"port as a string", 200, R"({"servers":[{"id":"x","name":"X","port":"25565"}]})"},
        {"null manifest", 200, R"({"servers":[{"id":"x","name":"X","manifest":null}]})"},
        {"id given twice", 200, R"({"servers":[{"id":"x","id":"y","name":"X"}]})"},
        {"one faulty entry among good ones", 200, R"({"servers":[{"id":"a","name":"A"},{"id":"b"}]})"},
        {"nine values in array form", 200, R"({"servers":[["a","A","","minecraft","",1,"","",""]]})"},
        {"status 404", 404, valid},
        {"status 503", 503, valid},
        {"HTML page", 200, "<!doctype html><html><body>maintenance</body></html>"},
        {"further text after the document", 200, valid + " x"},
        {"byte-order mark", 200, "\xEF\xBB\xBF" + valid},
    };
    for (const auto& c : cases) {
        // The case's label is streamed into the message so a failing case names itself.
        EXPECT_EQ(ids_of(fetch_published(reply(c.status, c.body))), builtin_ids) << c.what;
    }
}

TEST_F(FetchServers, NoAnswerFallsBackToTheBuiltInList) {
    Endpoints endpoints = server_endpoints(server);
    // Points the web endpoint where nothing answers, so the request itself fails instead of
    // returning a status.
    endpoints.web = "https://127.0.0.1:1";
    EXPECT_EQ(ids_of(fetch_servers(client, endpoints)), builtin_ids);
}

// Whitespace around the document, unknown keys at any depth, a repeated id across entries, a
// capitalised kind and the ports 0 and 65535 are all kept as given, in document order.
TEST_F(FetchServers, PublishedListIsAnsweredUnchanged) {
    const auto servers = fetch_published(
        reply(200, "\n  " R"({"servers":[{"id":"a","name":"A","extra":{"deep":[1,2]}},)"
              R"({"id":"a","name":"Again","kind":"Minecraft","port":0},)"
              R"({"id":"s","name":"S","kind":"server","address":"h","port":65535}],"other":true})"
              " \r\n\t"));
    ASSERT_EQ(ids_of(servers), (std::vector<std::string>{"a", "a", "s"}));
    EXPECT_EQ(servers[1].name, "Again");
    EXPECT_EQ(servers[1].kind, "Minecraft");
    EXPECT_EQ(servers[1].port, 0);
    EXPECT_EQ(servers[2].kind, "server");
    EXPECT_EQ(servers[2].port, 65535);
}

TEST_F(FetchServers, MissingKeysTakeTheirDefaultsInBothForms) {
    for (const char* entry : {R"({"id":"a","name":"A"})", R"(["a","A"])"}) {
        // Doubled braces are literal braces for fmt, so the array form becomes
        // {"servers":[["a","A"]]}, giving only id and name by position.
        const auto servers = fetch_published(reply(200, fmt::format(R"({{"servers":[{}]}})", entry)));
        ASSERT_EQ(servers.size(), 1u) << entry;
        const ServerInfo& s = servers[0];
        // Both forms must fill every missing string with "" except kind, which defaults to
        // "minecraft"; std::tie compares the seven strings as one tuple.
        EXPECT_EQ(std::tie(s.id, s.name, s.sub, s.kind, s.address, s.emoji, s.manifest),
                  std::tie("a", "A", "", "minecraft", "", "", ""))
            << entry;
        EXPECT_EQ(s.port, 25565) << entry;
    }
}

// The fallback is fixed except for the third entry's manifest, which is built from the web
// endpoint plus the tivara manifest path.
TEST(BuiltinServers, ThreeEntriesInOrder) {
    Endpoints endpoints = Endpoints::defaults();
    endpoints.web = "https://web.example";
    const auto servers = builtin_servers(endpoints);
    ASSERT_EQ(ids_of(servers), builtin_ids);
    EXPECT_EQ(servers[0].sub, "Monde refondu \u00B7 modd\u00E9");
    EXPECT_EQ(servers[0].emoji, "\U0001F680");
    EXPECT_EQ(servers[0].port, 25565);
    EXPECT_FALSE(servers[0].address.empty());
    EXPECT_EQ(servers[1].sub, "Survie \u00B7 worldgen vanilla");
    EXPECT_EQ(servers[1].emoji, "\U0001F30D");
    EXPECT_NE(servers[1].address, servers[0].address);
    EXPECT_EQ(servers[2].kind, "app");
    EXPECT_EQ(servers[2].address, "");
    EXPECT_EQ(servers[2].port, 0);
    EXPECT_EQ(servers[2].emoji, "\U0001FA90");
    EXPECT_EQ(servers[2].manifest, "https://web.example/mods/vantora-tivara.json");
}

TEST(GetServersCommand, AnswersTheBuiltInListWithEveryKeyInOrder) {
    Endpoints endpoints = Endpoints::defaults();
    endpoints.web = "https://127.0.0.1:1";
    AppState state = testing::make_app_state(endpoints);
    testing::RecordingShell shell;
    AppContext context{state, shell};
    const Answer answer = get_servers_command(context);
    ASSERT_TRUE(answer);
    // Only the ends are pinned: the answer is compact JSON with keys ordered id, name, sub, kind,
    // address, port, emoji, manifest, and the first two entries' addresses are not fixed here.
    EXPECT_TRUE(answer->starts_with(R"([{"id":"kelvar","name":"Kelvar","sub":"Monde refondu · moddé",)"
                                    R"("kind":"minecraft","address":")"))
        << *answer;
    EXPECT_TRUE(answer->ends_with(R"({"id":"tivara","name":"Tivara","sub":"Gestion Vantora · app","kind":"app",)"
                                  R"("address":"","port":0,"emoji":"🪐",)"
                                  R"("manifest":"https://127.0.0.1:1/mods/vantora-tivara.json"}])"))
        << *answer;
}

TEST(GetServersCommand, AnswersThePublishedList) {
    TestServer server;
    server.route("/mods/vantora-servers.json", reply(200, R"({"servers":[{"id":"a","name":"A"}]})"));
    AppState state = testing::make_app_state(server_endpoints(server));
    testing::RecordingShell shell;
    AppContext context{state, shell};
    // An entry with only id and name is answered with every other key at its default, port 25565
    // included.
    EXPECT_EQ(get_servers_command(context).value(),
              R"([{"id":"a","name":"A","sub":"","kind":"minecraft","address":"","port":25565,"emoji":"","manifest":""}])");
}

}  // namespace
}  // namespace vantora
