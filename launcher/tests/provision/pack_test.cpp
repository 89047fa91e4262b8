/*
 * Checks how fetch_pack parses the pack manifest and reports errors, and how the installed-pack
 * record is written and read back. FetchPack routes a chosen reply at /mods/vantora-pack.json and
 * fetches it through the test client. FetchPackCutShort instead uses a ScriptedServer to send raw
 * answers that end early. Unreadable bodies must fail with the "pack Vantora illisible: " prefix
 * and a single-link error chain, while transport and status errors come through as the client's
 * own.
 */
#include "provision/pack.hpp"

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "provision/mirror.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"
#include "support/test_server.hpp"

namespace vantora {
namespace {

using testing::Reply;
using testing::TestServer;
using testing::provision::reply;

class FetchPack : public ::testing::Test {
protected:
    // Each call routes the manifest path again, replacing any earlier reply.
    Result<Pack> fetch(Reply answer) {
        server.route("/mods/vantora-pack.json", std::move(answer));
        return fetch_pack(client, PACK_URL(testing::provision::server_endpoints(server)));
    }

    TestServer server;
    http::Client client = testing::provision::test_client();
};

// Accepted here: unknown keys, the array form [path, sha1, url], a size up to the largest 64-bit
// value, a missing size read as 0, and whitespace around the document.
TEST_F(FetchPack, ReadsTheManifest) {
    auto pack = fetch(reply(200, R"( {"name":"Vantora","version":"2.0","extra":1,"mods":[)"
                            R"({"path":"mods/a.jar","sha1":"AB","url":"https://h/a","size":18446744073709551615},)"
                            R"({"path":"mods/b.jar","sha1":"cd","url":"https://h/b","note":"x"},)"
                            R"(["config/c.json","ef","https://h/c"]]})"
                            "\n"));
    ASSERT_TRUE(pack) << pack.error().chain_text();
    EXPECT_EQ(pack->name, "Vantora");
    EXPECT_EQ(pack->version, "2.0");
    ASSERT_EQ(pack->mods.size(), 3u);
    EXPECT_EQ(pack->mods[0].size, 18446744073709551615u);
    EXPECT_EQ(pack->mods[1].size, 0u);
    EXPECT_EQ(pack->mods[2].path, "config/c.json");
    EXPECT_EQ(pack->mods[2].url, "https://h/c");
}

TEST_F(FetchPack, EmptyObjectIsAnEmptyPack) {
    auto pack = fetch(reply(200, "{}"));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->name, "");
    EXPECT_EQ(pack->version, "");
    EXPECT_TRUE(pack->mods.empty());
}

// The cases must each be rejected: a null mods list, a missing sha1, a negative or fractional
// size, a repeated key, a non-string version, an array of four items, bytes before the object, two
// documents, and non-JSON.
TEST_F(FetchPack, InvalidManifestsFailAsUnreadable) {
    const char* cases[] = {
        R"({"mods":null})",
        R"({"mods":[{"path":"mods/a.jar","url":"https://h/a"}]})",
        R"({"mods":[{"path":"mods/a.jar","sha1":"ab","url":"https://h/a","size":-1}]})",
        R"({"mods":[{"path":"mods/a.jar","sha1":"ab","url":"https://h/a","size":1.0}]})",
        R"({"version":"1","version":"2"})",
        R"({"version":2})",
        R"(["n","v",[],"extra"])",
        "\xEF\xBB\xBF{}",
        "{} {}",
        "<html></html>",
    };
    for (const char* body : cases) {
        auto pack = fetch(reply(200, body));
        ASSERT_FALSE(pack) << body;
        EXPECT_TRUE(pack.error().outermost().starts_with("pack Vantora illisible: ")) << pack.error().outermost();
        // One link only: the parse failure is folded into a single message, not wrapped around an
        // inner error.
        EXPECT_EQ(pack.error().chain().size(), 1u) << body;
    }
}

// An error status keeps the client's status error, without the unreadable prefix.
TEST_F(FetchPack, ErrorStatusIsTheClientsStatusError) {
    auto pack = fetch(reply(404, "{}"));
    ASSERT_FALSE(pack);
    EXPECT_FALSE(pack.error().outermost().starts_with("pack Vantora illisible")) << pack.error().outermost();
    EXPECT_NE(pack.error().outermost().find("404"), std::string::npos) << pack.error().outermost();
}

TEST_F(FetchPack, BodyCutOffMidTransferIsUnreadable) {
    Reply cut = reply(200, R"({"name":"Vantora","version":"2.0","mods":[]})");
    // The reply is cut off mid-body, which must surface as a body read error under the unreadable
    // prefix.
    cut.cut_short = true;
    auto pack = fetch(cut);
    ASSERT_FALSE(pack);
    EXPECT_TRUE(
        pack.error().outermost().starts_with("pack Vantora illisible: error reading response body"))
        << pack.error().outermost();
    EXPECT_EQ(pack.error().chain().size(), 1u);
}

TEST(FetchPackCutShort, AnswerEndedBeforeItsBodyIsUnreadable) {
    const char* cases[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n",
    };
    for (const char* answer : cases) {
        SCOPED_TRACE(answer);
        testing::ScriptedServer server({answer});
        const http::Client client = testing::provision::test_client();  // trusts that server
        auto pack = fetch_pack(client, server.url("/mods/vantora-pack.json"));
        ASSERT_FALSE(pack);
        EXPECT_TRUE(pack.error().outermost().starts_with(
            "pack Vantora illisible: error reading response body"))
            << pack.error().outermost();
        EXPECT_EQ(pack.error().chain().size(), 1u);
    }
}

TEST_F(FetchPack, NoAnswerIsTheClientsSendError) {
    // Port 1 on loopback is expected to refuse the connection, giving the client's send error
    // unwrapped.
    auto pack = fetch_pack(client, "https://127.0.0.1:1/mods/vantora-pack.json");
    ASSERT_FALSE(pack);
    EXPECT_TRUE(pack.error().outermost().starts_with("error sending request"))
        << pack.error().outermost();
}

// A version is read back only from a JSON object whose "version" is a string in valid UTF-8; an
// empty string counts, and anything else, including no file, gives none.
TEST(InstalledPack, VersionIsReadBackOnlyFromAWellFormedRecord) {
    const struct {
        std::optional<std::string> content;  // none: no file
        std::optional<std::string> version;
    } cases[] = {
        {R"({"version":"1.4"})", "1.4"},
        {R"({"name":"x","version":""})", ""},
        {" {\"version\":\"3\",\"other\":[1]}\n", "3"},
        {R"({"version":3})", std::nullopt},
        {R"(["version","1.4"])", std::nullopt},
        {R"({"name":"Vantora","vers)", std::nullopt},
        {"", std::nullopt},
        {"{\"version\":\"\xFF\"}", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::Sandbox sandbox;
        if (c.content) {
            ASSERT_TRUE(files::create_dirs(installed_pack_path().parent_path()));
            ASSERT_TRUE(files::write_file_atomic(installed_pack_path(), *c.content));
        }
        EXPECT_EQ(installed_pack_version(), c.version) << c.content.value_or("(no file)");
    }
}

// The record keeps only name and version, compact with sorted keys, 34 bytes for this pack.
TEST(InstalledPack, RecordIsCompactWithSortedKeys) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(files::create_dirs(data_root_dir()));
    ASSERT_TRUE(write_installed_pack(Pack{"Vantora", "2.0", {}}));
    const std::string text = files::read_file(installed_pack_path()).value();
    EXPECT_EQ(text, R"({"name":"Vantora","version":"2.0"})");
    EXPECT_EQ(text.size(), 34u);
    EXPECT_EQ(installed_pack_version(), "2.0");
}

}  // namespace
}  // namespace vantora
