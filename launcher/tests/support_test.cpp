// The fixtures themselves: every later suite trusts them to isolate tests and to answer as asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"
#include "support/test_server.hpp"

namespace vantora::testing {
namespace {

namespace fs = std::filesystem;

// Unset variables come back as nullopt, so the test can tell unset from empty.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(Sandbox, PointsDataAndHomeIntoAFreshFolderAndPutsThemBack) {
    // The outer values are set first, one of them to unset, so the test can see that Sandbox
    // restores both kinds.
    ScopedEnv outer_xdg("XDG_DATA_HOME", "/outer/data");
    ScopedEnv outer_home("HOME", std::nullopt);
    fs::path root;
    {
        Sandbox sandbox;
        root = sandbox.root();
        EXPECT_EQ(env("XDG_DATA_HOME"), sandbox.data_home().string());
        EXPECT_EQ(env("HOME"), sandbox.home().string());
        EXPECT_TRUE(fs::is_directory(sandbox.data_home()));
        EXPECT_FALSE(fs::exists(sandbox.data_root())) << "the program creates its own folder";

        // A second sandbox in the same scope must get a root of its own.
        Sandbox other;
        EXPECT_NE(other.root(), sandbox.root());
    }
    // Leaving the scope removes the root and restores both variables.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(env("XDG_DATA_HOME"), "/outer/data");
    EXPECT_EQ(env("HOME"), std::nullopt);
}

TEST(Sandbox, WritesFilesAndRunnableScripts) {
    Sandbox sandbox;
    const auto file = sandbox.write("a/b/c.txt", "content");
    EXPECT_EQ(file, sandbox.root() / "a/b/c.txt");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");

    const auto marker = sandbox.root() / "ran";
    // The script writes its arguments to the marker. Running it through the shell shows it was
    // made executable, and echo's newline explains the "-version\n" expected.
    const auto script = sandbox.write_script("bin/java", "echo \"$@\" > '" + marker.string() + "'");
    EXPECT_EQ(std::system((script.string() + " -version").c_str()), 0);
    std::ifstream ran(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), {}), "-version\n");
}

TEST(TestServer, PointsEndpointsAndTrustAtItselfAndPutsThemBack) {
    // One variable is set and one is unset, so restoring covers both cases.
    ScopedEnv outer_cert("SSL_CERT_FILE", "/outer/ca.pem");
    ScopedEnv outer_endpoints("VANTORA_ENDPOINTS", std::nullopt);
    {
        TestServer server;
        EXPECT_EQ(env("SSL_CERT_FILE"), server.ca_file());
        auto endpoints = load_endpoints();
        ASSERT_TRUE(endpoints) << endpoints.error().chain_text();
        EXPECT_EQ(endpoints->web, server.base_url());
        EXPECT_EQ(endpoints->minecraft_services, server.base_url());

        // Overriding one key must leave every other key on the server's base URL.
        server.set_endpoint("mojang_meta", "https://127.0.0.1:1");
        endpoints = load_endpoints();
        ASSERT_TRUE(endpoints);
        EXPECT_EQ(endpoints->mojang_meta, "https://127.0.0.1:1");
        EXPECT_EQ(endpoints->fabric_meta, server.base_url());
    }
    EXPECT_EQ(env("SSL_CERT_FILE"), "/outer/ca.pem");
    EXPECT_EQ(env("VANTORA_ENDPOINTS"), std::nullopt);
}

TEST(TestServer, RoutesByExactPathAndRecordsEveryRequest) {
    TestServer server;
    Reply reply;
    reply.body = "routed";
    server.route("/a", reply);
    const auto client = http::Client::build().value();

    struct Case {
        const char* path;
        long status;
    };
    // The query string is ignored when matching, but a trailing slash or another path is not. All
    // five requests are recorded, unrouted ones included.
    for (const Case c : {Case{"/a", 200}, Case{"/a?q=1", 200}, Case{"/a/", 404}, Case{"/b", 404},
                         Case{"/", 404}}) {
        SCOPED_TRACE(c.path);
        auto response = client.send(http::Request::get(server.url(c.path)));
        ASSERT_TRUE(response) << response.error().chain_text();
        EXPECT_EQ(response->status, c.status);
    }
    EXPECT_EQ(server.count("/a"), 2u);
    EXPECT_EQ(server.count(), 5u);
    // received keeps arrival order and the full path with its query, so the second /a request is
    // the one with ?q=1.
    EXPECT_EQ(server.received("/a")[1].path, "/a?q=1");
}

TEST(TestServer, HandlerSeesTheRequestAndDecidesTheReply) {
    TestServer server;
    server.route("/echo", [](const Received& received) {
        Reply reply;
        reply.status = 201;
        // Header names arrive in lower case, so the handler looks up x-probe although the client
        // sent X-Probe.
        reply.body = received.method + " " + received.body + " " + received.headers.at("x-probe");
        reply.headers = {{"X-Answer", "yes"}};
        return reply;
    });
    const auto client = http::Client::build().value();
    auto response =
        client.send(http::Request::post_json(server.url("/echo"), "{}").header("X-Probe", "p1"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "POST {} p1");
}

}  // namespace
}  // namespace vantora::testing
