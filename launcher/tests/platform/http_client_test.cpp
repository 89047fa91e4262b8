/*
 * Exercises the HTTP client against three kinds of local server: a routed TLS test server, a plain
 * HTTP server, and a scripted server that replays exact raw bytes on each connection in turn. The
 * tests check the requests the client sends and the bodies it reads, both through send and through
 * stream with its start and piece callbacks. They also check the text and layers of each error
 * chain, how connections are reused or dropped across threads and redirects, and the URL scheme
 * checks. Shared helpers run one raw reply through both reading paths, compare two-level error
 * chains, and start many threads together to collect wrong answers. Servers are always built
 * before the client that talks to them, so the client picks up their CA and is destroyed first.
 */
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/closed_port.hpp"
#include "support/scripted_server.hpp"
#include "support/test_server.hpp"

namespace vantora::http {
namespace {

using testing::closed_port;
using testing::Connections;
using testing::ConnectionScript;
using testing::PlainServer;
using testing::Received;
using testing::Reply;
using testing::ScriptedServer;
using testing::Step;
using testing::TestServer;
using testing::Transport;

// The base reply for most routes: status 200 with the given body as text/plain.
Reply text_reply(std::string body) { return testing::reply(200, std::move(body), "text/plain"); }

// Keeps a non-empty body so an error status still carries a page; tests that need an error with no
// body clear it afterwards.
Reply status_reply(int status) {
    Reply reply = text_reply("status page");
    reply.status = status;
    return reply;
}

// A bare 302 whose only header is Location, so the client must follow it to get any body.
Reply redirect_to(const std::string& location) {
    Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", location}};
    return reply;
}

// The same address under the host name "localhost": another origin, so another connection, to
// the same server.
std::string at_localhost(std::string url) {
    const std::string loopback = "127.0.0.1";
    return url.replace(url.find(loopback), loopback.size(), "localhost");
}

// Records what stream handed to its callbacks: starts counts on_start calls, announced holds the
// length passed to the last one, and body joins every piece. The response starts as an error, so a
// check that runs before stream has filled it fails.
struct Streamed {
    int starts = 0;
    std::optional<std::uint64_t> announced;
    std::string body;
    Result<Response> response = std::unexpected(Error("not run"));
};

class HttpClientTest : public ::testing::Test {
  protected:
    // The lambdas capture out by reference. This holds only because stream finishes calling them
    // before it returns and before out is moved out.
    Streamed stream(const std::string& path) {
        Streamed out;
        out.response = client.stream(
            Request::get(server.url(path)),
            [&](std::optional<std::uint64_t> length) {
                ++out.starts;
                out.announced = length;
            },
            [&](std::string_view piece) { out.body.append(piece); });
        return out;
    }

    TestServer server;  // first: it points SSL_CERT_FILE at its CA before the client is built
    // value() throws if the build fails, so a broken client setup fails the fixture itself. It is
    // initialised after server because members are built in declaration order.
    Client client = Client::build().value();
};

// A single request checks the path with its query, the fixed User-Agent, the Accept header, and
// the Bearer prefix the client adds to the token.
TEST_F(HttpClientTest, GetSendsHeadersAndReadsTheBody) {
    server.route("/doc", text_reply("hello"));
    auto response =
        client.send(Request::get(server.url("/doc?x=1")).accept("application/json").bearer("tok"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    // Without redirects, the response url is the one asked for, query included.
    EXPECT_EQ(response->url, server.url("/doc?x=1"));

    // The server stores header names in lower case, so the lookups below use lower-case keys.
    const auto seen = server.received("/doc");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/doc?x=1");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "VantoraLauncher/0.1");
    EXPECT_EQ(seen[0].headers.at("accept"), "application/json");
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok");
}

TEST_F(HttpClientTest, PostBodiesArriveWithTheirContentType) {
    struct Case {
        const char* name;
        Request request;
        std::string body;
        std::string content_type;
    };
    const std::string url = server.url("/post");
    // The form case shows the encoding rules. Fields keep the order given rather than being
    // sorted, a space becomes "+", "&", "=" and "?" are percent-escaped, and é goes out as its two
    // UTF-8 bytes, each escaped.
    const std::vector<Case> cases = {
        {"form, fields in order",
         Request::post_form(url, {{"z", "last?"}, {"code", "a b&c=d"}, {"a", "é"}}),
         "z=last%3F&code=a+b%26c%3Dd&a=%C3%A9", "application/x-www-form-urlencoded"},
        {"json", Request::post_json(url, R"({"b":1,"a":[true]})"), R"({"b":1,"a":[true]})",
         "application/json"},
        {"empty form", Request::post_form(url, {}), "", "application/x-www-form-urlencoded"},
    };
    // One route serves every case, and each case reads back() of the received log, which is the
    // request it has just sent.
    server.route("/post", text_reply("ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // error_for_status turns a 4xx or 5xx answer into an error, so the ASSERT below also
        // proves the server answered 200.
        auto response = error_for_status(client.send(c.request));
        ASSERT_TRUE(response) << response.error().chain_text();
        const Received seen = server.received("/post").back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.headers.at("content-type"), c.content_type);
        // The client must never send an Expect header, so the server never has to answer 100
        // Continue before it gets the body.
        EXPECT_FALSE(seen.headers.contains("expect"));
    }
}

TEST_F(HttpClientTest, PostWithoutContentTypeSendsNone) {
    server.route("/raw", text_reply("ok"));
    Request request = Request::post_json(server.url("/raw"), "bytes");
    // Resetting the optional must drop the header entirely rather than send an empty Content-Type.
    request.content_type.reset();
    ASSERT_TRUE(client.send(request));
    EXPECT_FALSE(server.received("/raw").back().headers.contains("content-type"));
}

// Only letters, digits and "*-._" pass unchanged. A space becomes "+", while "+", "~", "/" and "%"
// are percent-encoded. No fields give an empty string, and a field with an empty value still keeps
// its "=".
TEST(FormEncode, EncodesLikeHtmlForms) {
    struct Case {
        FormFields fields;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"a", ""}}, "a="},
        {{{"kept", "AZaz09*-._"}}, "kept=AZaz09*-._"},
        {{{"space", "a b"}, {"plus", "+"}}, "space=a+b&plus=%2B"},
        {{{"k&y", "v=1/2~%"}}, "k%26y=v%3D1%2F2%7E%25"},
        {{{"redirect_uri", "https://login.live.com/oauth20_desktop.srf"}},
         "redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"},
        {{{"u", "\xC3\xA9\n"}}, "u=%C3%A9%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.fields), c.encoded);
}

// Statuses up to 399 pass, so redirects that reach the check count as success. 4xx is a client
// error and 5xx a server error, and a status with no known reason phrase shows "<unknown status
// code>".
TEST_F(HttpClientTest, StatusCheckNamesStatusAndAddress) {
    struct Case {
        int status;
        std::optional<std::string> error;  // none: passes
    };
    const std::vector<Case> cases = {
        {200, std::nullopt},
        {204, std::nullopt},
        {399, std::nullopt},
        {400, "HTTP status client error (400 Bad Request) for url ({})"},
        {404, "HTTP status client error (404 Not Found) for url ({})"},
        {429, "HTTP status client error (429 Too Many Requests) for url ({})"},
        {499, "HTTP status client error (499 <unknown status code>) for url ({})"},
        {500, "HTTP status server error (500 Internal Server Error) for url ({})"},
        {503, "HTTP status server error (503 Service Unavailable) for url ({})"},
        {599, "HTTP status server error (599 <unknown status code>) for url ({})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status/" + std::to_string(c.status);
        server.route(path, status_reply(c.status));
        const std::string url = server.url(path);

        auto sent = client.send(Request::get(url));
        // send alone never fails on a status. Only the later check, or get_text, turns the status
        // into an error.
        ASSERT_TRUE(sent) << "any status is a success before the check";
        EXPECT_EQ(sent->status, c.status);
        auto checked = error_for_status(std::move(sent));
        // get_text does its own request, so each status is fetched twice. Its error is compared by
        // outermost only, because it may wrap more layers than the bare check.
        auto text = get_text(client, url);
        if (c.error) {
            // fmt::runtime is needed because the format string comes from the case data, not from
            // a literal.
            const std::string expected = fmt::format(fmt::runtime(*c.error), url);
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().chain_text(), expected);
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().outermost(), expected);
        } else {
            EXPECT_TRUE(checked);
            ASSERT_TRUE(text);
        }
    }
}

TEST_F(HttpClientTest, StatusCheckPassesTransportErrorsThrough) {
    // An error that arrives already formed is passed through unchanged. chain_text joins the
    // layers outermost first with ": ", giving "outer: cause".
    auto checked = error_for_status(std::unexpected(Error("cause").context("outer")));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().chain_text(), "outer: cause");
}

// Plain http asked for by the caller is accepted. Only a redirect onto plain http is excluded,
// which is why transports_for drops plain TCP when a redirect comes first.
TEST_F(HttpClientTest, PlainHttpAskedForDirectlyIsAllowed) {
    PlainServer plain;
    plain.route("/list", text_reply("plain"));
    auto text = get_text(client, plain.url("/list"));
    ASSERT_TRUE(text) << text.error().chain_text();
    EXPECT_EQ(*text, "plain");
}

TEST_F(HttpClientTest, StreamHandsOverPiecesWithTheAnnouncedLength) {
    std::string big;
    // Appends "0,1,2,..." until there are at least 300000 bytes, so the body is large enough to
    // reach the callback in several pieces and any lost or reordered piece changes it.
    for (int i = 0; big.size() < 300'000; ++i) big += std::to_string(i) + ',';
    Reply chunked = text_reply(big);
    chunked.chunked = true;
    server.route("/chunked", chunked);
    server.route("/sized", text_reply(big));
    server.route("/empty", text_reply(""));

    struct Case {
        const char* path;
        std::optional<std::uint64_t> announced;
        std::string body;
    };
    // Chunked transfer announces no length, a sized body announces its exact size, and an empty
    // body announces 0 rather than nothing. In every case on_start fires exactly once.
    const std::vector<Case> cases = {
        {"/chunked", std::nullopt, big},
        {"/sized", big.size(), big},
        {"/empty", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Streamed streamed = stream(c.path);
        ASSERT_TRUE(streamed.response) << streamed.response.error().chain_text();
        EXPECT_EQ(streamed.starts, 1);
        EXPECT_EQ(streamed.announced, c.announced);
        EXPECT_EQ(streamed.body, c.body);
        // While streaming, the body goes only to the piece callback, so the returned response
        // keeps an empty body.
        EXPECT_EQ(streamed.response->body, "");
    }
}

TEST_F(HttpClientTest, StreamRefusesErrorStatusBeforeAnyPiece) {
    // The status is checked before on_start, so a 404 reaches neither callback and fails with the
    // same message as error_for_status.
    server.route("/missing", status_reply(404));
    Streamed streamed = stream("/missing");
    ASSERT_FALSE(streamed.response);
    EXPECT_EQ(streamed.response.error().outermost(),
              fmt::format("HTTP status client error (404 Not Found) for url ({})",
                          server.url("/missing")));
    EXPECT_EQ(streamed.starts, 0);
    EXPECT_EQ(streamed.body, "");

    // With its body cleared, a 500 is still refused before on_start, so nothing depends on body
    // bytes arriving.
    Reply empty_error = status_reply(500);
    empty_error.body.clear();
    server.route("/broken", empty_error);
    streamed = stream("/broken");
    ASSERT_FALSE(streamed.response);
    EXPECT_EQ(streamed.starts, 0);
}

TEST_F(HttpClientTest, BodyCutOffHalfwayIsAnError) {
    Reply cut = text_reply(std::string(10'000, 'x'));
    // cut_short makes the server stop partway through the 10000 declared bytes.
    cut.cut_short = true;
    server.route("/cut", cut);

    auto sent = client.send(Request::get(server.url("/cut")));
    ASSERT_FALSE(sent);
    // The outermost message names the url, and a second layer beneath it carries the transport's
    // own message.
    EXPECT_NE(sent.error().outermost().find(server.url("/cut")), std::string::npos)
        << sent.error().chain_text();
    EXPECT_GE(sent.error().chain().size(), 2u) << "curl's own message is the cause";

    Streamed streamed = stream("/cut");
    ASSERT_FALSE(streamed.response);
    // Streaming did start: on_start got the full declared length, but fewer bytes than that
    // arrived before the failure.
    EXPECT_EQ(streamed.announced, 10'000u);
    EXPECT_LT(streamed.body.size(), 10'000u);
}

// What send and stream make of one raw reply, each over a connection of its own.
struct RawOutcome {
    std::string base;  // the server's address; the request asks for base + "/raw"
    Result<Response> sent = std::unexpected(Error("not run"));
    Streamed streamed;
    std::size_t requests = 0;  // the request heads the server read for both calls
};

// `before` replies come first on connections of their own (e.g. a redirect), for each call.
RawOutcome fetch_raw(Transport transport, const std::string& reply,
                     const std::vector<std::string>& before = {}) {
    // Queues the before-replies and then the reply once for each of the two calls. With before
    // holding one redirect and the reply R, the queue is redirect, R, redirect, R: send takes the
    // first pair and stream the second.
    std::vector<std::string> replies;
    for (int call = 0; call < 2; ++call) {
        replies.insert(replies.end(), before.begin(), before.end());
        replies.push_back(reply);
    }
    ScriptedServer server(std::move(replies), transport);
    const Client client = Client::build().value();  // trusts the server's CA
    RawOutcome out;
    // url("") gives the bare base address, so both calls ask for base + "/raw", and read errors
    // after a redirect can be matched against base + "/next".
    out.base = server.url("");
    const std::string url = out.base + "/raw";
    out.sent = client.send(Request::get(url));
    out.streamed.response = client.stream(
        Request::get(url),
        [&](std::optional<std::uint64_t> length) {
            ++out.streamed.starts;
            out.streamed.announced = length;
        },
        [&](std::string_view piece) { out.streamed.body.append(piece); });
    // Read after both calls, so the count covers send and stream together.
    out.requests = server.requests();
    return out;
}

// A failure with this context over one cause that holds `cause` (curl's message when empty).
void expect_failure(const Result<Response>& result, const std::string& context,
                    const std::string& cause = "") {
    // The streamed message reads result->status only when the assertion fails, which is exactly
    // when result holds a value.
    ASSERT_FALSE(result) << "a success with status " << result->status;
    const auto& chain = result.error().chain();
    // Exactly two layers, the context and the transport's cause. An empty cause is found at
    // position 0 of any string, which is why the cause is also checked to be non-empty.
    ASSERT_EQ(chain.size(), 2u) << result.error().chain_text();
    EXPECT_EQ(chain[0], context);
    EXPECT_FALSE(chain[1].empty());
    EXPECT_NE(chain[1].find(cause), std::string::npos) << chain[1];
}

// A redirect to another path of the same server, on a connection that then ends.
const std::string redirect_to_next =
    "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Both transports, but TLS alone after a redirect: one never leads to plain http.
std::vector<Transport> transports_for(const std::vector<std::string>& before) {
    if (before.empty()) return {Transport::tls, Transport::plain_tcp};
    return {Transport::tls};
}

// The label shows the case name and which transport carried it.
std::string trace(const char* name, Transport transport) {
    return fmt::format("{}, over {}", name, transport == Transport::tls ? "TLS" : "plain TCP");
}

TEST(HttpClientRawReplies, WholeRepliesSucceed) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> before;
        long status;
        std::optional<std::uint64_t> announced;
        std::string body;
    };
    // These replies must be accepted. Surrounding spaces around a length are trimmed, 204
    // announces 0, repeated lengths are accepted when they are numerically equal ("5" and "05", or
    // "5, 5"), folds in unrelated headers are tolerated, and the Content-Length of a 100 Continue
    // or of a redirect never becomes the final answer's length.
    const std::vector<Case> cases = {
        {"no length, read to the close",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it",
         {},
         200,
         std::nullopt,
         "all of it"},
        {"length with spaces around it",
         "HTTP/1.1 200 OK\r\nContent-length:  4 \r\n\r\nfour",
         {},
         200,
         4,
         "four"},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", {}, 204, 0, ""},
        {"the same length twice",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 05\r\n\r\nhello",
         {},
         200,
         5,
         "hello"},
        {"the same length twice in one list",
         "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello",
         {},
         200,
         5,
         "hello"},
        {"another header folded over lines of blanks",
         "HTTP/1.1 200 OK\r\nX-Note: a\r\n \r\n\tb\r\nContent-Length: 2\r\n\r\nok",
         {},
         200,
         2,
         "ok"},
        {"a Location folded in an answer that is no redirect",
         "HTTP/1.1 200 OK\r\nLocation: /a\r\n b\r\nContent-Length: 2\r\n\r\nok",
         {},
         200,
         2,
         "ok"},
        {"100 Continue before the answer",
         "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         {},
         200,
         2,
         "ok"},
        {"a redirect whose length is not the answer's",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour",
         {redirect_to_next},
         200,
         4,
         "four"},
    };
    for (const auto& c : cases) {
        // A case with a redirect before it runs over TLS only.
        for (const Transport transport : transports_for(c.before)) {
            SCOPED_TRACE(trace(c.name, transport));
            RawOutcome out = fetch_raw(transport, c.reply, c.before);
            ASSERT_TRUE(out.sent) << out.sent.error().chain_text();
            EXPECT_EQ(out.sent->status, c.status);
            EXPECT_EQ(out.sent->body, c.body);
            ASSERT_TRUE(out.streamed.response) << out.streamed.response.error().chain_text();
            EXPECT_EQ(out.streamed.starts, 1);
            EXPECT_EQ(out.streamed.announced, c.announced);
            EXPECT_EQ(out.streamed.body, c.body);
        }
    }
}

// An answer that began and then stopped short of its end is never a success, however little of
// it came: it fails as a read error, and stream calls on_start first, so a caller can tell it
// from an answer that never came.
TEST(HttpClientRawReplies, AnswersCutShortAreReadErrors) {
    const std::string first_line_folded = "the response begins its headers with a folded line";
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> before;
        std::optional<std::uint64_t> announced;
        std::string cause;  // a part of it; empty: curl's own message
    };
    // The length and fold cases fail on headers that have fully arrived: oversized lengths
    // (9223372036854775808 is 2^63, one past the signed 64-bit maximum), non-decimal or
    // conflicting lengths, a folded Content-Length, Location or Transfer-Encoding, and a fold on
    // the first header line. A line of only spaces or a tab does not end the headers.
    const std::vector<Case> cases = {
        {"status line, then the end",
         "HTTP/1.1 200 OK\r\n",
         {},
         std::nullopt,
         "connection closed before the end of the response headers"},
        {"headers cut mid-block",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Pa",
         {},
         std::nullopt,
         "connection closed before the end of the response headers"},
        {"length beyond 64 bits",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nshort",
         {},
         std::nullopt,
         "Content-Length of the response is too large"},
        {"length beyond curl's 63 bits",
         "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nshort",
         {},
         std::nullopt,
         "Content-Length of the response is too large"},
        {"length not a decimal number",
         "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef",
         {},
         std::nullopt,
         "Content-Length of the response is not a decimal number"},
        {"length, then the end before any body byte",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
         {},
         10,
         ""},
        {"after a redirect, status line then the end",
         "HTTP/1.1 200 OK\r\n",
         {redirect_to_next},
         std::nullopt,
         "connection closed before the end of the response headers"},
        {"a line of spaces, which is no end of the headers",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n \r\n",
         {},
         std::nullopt,
         "connection closed before the end of the response headers"},
        {"a line of a tab, which is no end of the headers",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\t\n",
         {},
         std::nullopt,
         "connection closed before the end of the response headers"},
        {"a longer length, then a shorter one",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 5\r\n\r\nhelloworld",
         {},
         std::nullopt,
         "the response announces two different Content-Length values"},
        {"a shorter length, then a longer one",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhelloworld",
         {},
         std::nullopt,
         "the response announces two different Content-Length values"},
        {"two lengths in one list",
         "HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\n\r\nhello",
         {},
         std::nullopt,
         "the response announces two different Content-Length values"},
        {"a list with an empty member",
         "HTTP/1.1 200 OK\r\nContent-Length: 5,\r\n\r\nhello",
         {},
         std::nullopt,
         "Content-Length of the response is not a decimal number"},
        {"a length folded onto a second line",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n 0\r\n\r\nhelloworld",
         {},
         std::nullopt,
         "the response folds its Content-Length over several lines"},
        {"a length folded onto a line of blanks",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n \r\n\r\nhello",
         {},
         std::nullopt,
         "the response folds its Content-Length over several lines"},
        {"a redirect's target folded onto a second line",
         "HTTP/1.1 302 Found\r\nLocation: /first\r\n part\r\nContent-Length: 0\r\n\r\n",
         {},
         std::nullopt,
         "the response folds its Location over several lines"},
        {"a transfer coding folded onto a second line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         {},
         std::nullopt,
         "the response folds its Transfer-Encoding over several lines"},
        {"a transfer coding folded with a tab, then a length",
         "HTTP/1.1 200 OK\r\ntransfer-encoding:\r\n\tchunked\r\nContent-Length: 5\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         {},
         std::nullopt,
         "the response folds its Transfer-Encoding over several lines"},
        {"the first header line folded",
         "HTTP/1.1 200 OK\r\n X: 1\r\nContent-Length: 5\r\n\r\nhello",
         {},
         std::nullopt,
         first_line_folded},
        {"the first header line folded with a tab, after a 100 Continue",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\tX: 1\r\nContent-Length: 5\r\n\r\nhello",
         {},
         std::nullopt,
         first_line_folded},
        {"the first header line folded after a 100 Continue with a header",
         "HTTP/1.1 100 Continue\r\nX-Note: a\r\n\r\n"
         "HTTP/1.1 200 OK\r\n X: 1\r\nContent-Length: 5\r\n\r\nhello",
         {},
         std::nullopt,
         first_line_folded},
        {"after a redirect, the first header line folded",
         "HTTP/1.1 200 OK\r\n X: 1\r\nContent-Length: 5\r\n\r\nhello",
         {redirect_to_next},
         std::nullopt,
         first_line_folded},
    };
    for (const auto& c : cases) {
        for (const Transport transport : transports_for(c.before)) {
            SCOPED_TRACE(trace(c.name, transport));
            RawOutcome out = fetch_raw(transport, c.reply, c.before);
            // A read error names the url it was reading. After a redirect that is the target
            // "/next", not the "/raw" that was first asked for.
            const std::string context = fmt::format("error reading response body from url ({}{})",
                                                    out.base, c.before.empty() ? "/raw" : "/next");
            expect_failure(out.sent, context, c.cause);
            expect_failure(out.streamed.response, context, c.cause);
            // on_start fires once even when the headers are refused, and then it receives no
            // length. No body byte is ever handed over, not even the "short" that followed an
            // oversized length.
            EXPECT_EQ(out.streamed.starts, 1);
            EXPECT_EQ(out.streamed.announced, c.announced);
            EXPECT_EQ(out.streamed.body, "");
        }
    }
}

// Without a status line of a final answer nothing began: the request itself failed. The
// launcher never asks to switch protocols, so an informational status cannot end the exchange.
TEST(HttpClientRawReplies, ExchangesEndedWithoutAFinalAnswerAreSendErrors) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> before;
        std::string cause;  // a part of it; empty: curl's own message
    };
    // The redirect points at a port where nothing listens, so the followed hop fails to connect.
    const std::string to_closed_port = fmt::format(
        "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:{}/gone\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n",
        closed_port());
    const std::string switched = "HTTP/1.1 101 Switching Protocols\r\n\r\nPAYLOAD";
    const std::string informational = "unexpected informational status 101 as the final answer";
    // A status of 101 ends these exchanges, whether its code follows one space, two spaces, or a
    // space and a tab. "Received HTTP/0.9 when not allowed" is the cause curl reports for a reply
    // with no status line.
    const std::vector<Case> cases = {
        {"closed without a byte", "", {}, ""},
        {"redirect followed to an address where nothing listens", to_closed_port, {}, ""},
        {"redirect followed to a connection closed without a byte", "", {redirect_to_next}, ""},
        {"protocols switched, then a payload", switched, {}, informational},
        {"protocols switched, then the end",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
         {},
         ""},
        {"redirect followed to protocols switched", switched, {redirect_to_next}, informational},
        {"garbage", "garbage\r\n\r\n", {}, "Received HTTP/0.9 when not allowed"},
        {"redirect followed to garbage",
         "garbage\r\n\r\n",
         {redirect_to_next},
         "Received HTTP/0.9 when not allowed"},
        {"protocols switched on a status line with two spaces",
         "HTTP/1.1  101 X\r\n\r\nhello",
         {},
         informational},
        {"protocols switched on a status line with a space and a tab",
         "HTTP/1.1 \t101 X\r\n\r\nhello",
         {},
         informational},
    };
    for (const auto& c : cases) {
        for (const Transport transport : transports_for(c.before)) {
            SCOPED_TRACE(trace(c.name, transport));
            RawOutcome out = fetch_raw(transport, c.reply, c.before);
            // Unlike read errors, a send error always names the url first asked for, even when the
            // failure came on a redirected hop.
            const std::string context =
                fmt::format("error sending request for url ({}/raw)", out.base);
            expect_failure(out.sent, context, c.cause);
            expect_failure(out.streamed.response, context, c.cause);
            // No final answer began, so on_start never fires, which lets a caller tell these
            // failures apart from cut-short answers.
            EXPECT_EQ(out.streamed.starts, 0);
            EXPECT_EQ(out.streamed.body, "");
        }
    }
}

// The status check still comes first when an error page breaks off before its body.
TEST(HttpClientRawReplies, StreamRefusesErrorStatusOfAnAnswerCutShort) {
    RawOutcome out =
        fetch_raw(Transport::tls, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 10\r\n\r\n");
    ASSERT_FALSE(out.streamed.response);
    EXPECT_EQ(out.streamed.response.error().chain_text(),
              fmt::format("HTTP status server error (503 Service Unavailable) for url ({}/raw)",
                          out.base));
    EXPECT_EQ(out.streamed.starts, 0);
}

// What one transfer leaves in the client must not reach the next: a folded first header line
// has no header to go on, however many answers came before it.
TEST(HttpClientRawReplies, FoldedFirstHeaderLinesBetweenWholeAnswersOnOneClient) {
    // Twenty rounds, each a whole answer followed by a folded one. The folded replies alternate
    // between a leading space and a tab after a 100 Continue, picked by round % 2.
    constexpr std::size_t rounds = 20;
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::vector<std::string> folded = {
        "HTTP/1.1 200 OK\r\n X: 1\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\tX: 1\r\nContent-Length: 5\r\n\r\nhello",
    };
    std::vector<std::string> replies;
    for (std::size_t round = 0; round < rounds; ++round) {
        replies.push_back(whole);
        replies.push_back(folded[round % folded.size()]);
    }
    // Every reply comes from one plain TCP server, so all forty requests go through the same
    // client against one queue.
    ScriptedServer server(std::move(replies), Transport::plain_tcp);
    const Client client = Client::build().value();
    const std::string url = server.url("/raw");
    for (std::size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        auto read = client.send(Request::get(url));
        ASSERT_TRUE(read) << read.error().chain_text();
        EXPECT_EQ(read->body, "hello");
        // The whole answer just before each folded one must not let the fold attach to a header
        // from that earlier transfer.
        expect_failure(client.send(Request::get(url)),
                       fmt::format("error reading response body from url ({})", url),
                       "the response begins its headers with a folded line");
    }
}

TEST_F(HttpClientTest, TransportFailuresNameTheAddress) {
    // Three failures before any answer arrives: nothing listens on the port, the scheme is not a
    // web protocol, and the port is beyond 65535. Each must give the send-error context over a
    // non-empty cause.
    const std::vector<std::string> urls = {
        fmt::format("https://127.0.0.1:{}/nothing-listens", closed_port()),
        "ftp://127.0.0.1/not-a-web-protocol",
        "https://127.0.0.1:99999/port-out-of-range",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        auto response = client.send(Request::get(url));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().outermost(),
                  fmt::format("error sending request for url ({})", url));
        ASSERT_EQ(response.error().chain().size(), 2u);
        EXPECT_FALSE(response.error().chain()[1].empty());
    }
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldForgeOthers) {
    server.route("/doc", text_reply("hello"));
    // A CR LF inside the token would start a new header line. The request is refused, and a server
    // count of 0 shows that nothing was sent at all.
    auto response = client.send(Request::get(server.url("/doc")).bearer("tok\r\nX-Injected: 1"));
    ASSERT_FALSE(response);
    EXPECT_EQ(server.count(), 0u);
}

TEST(HttpClientTrust, RefusesServerNotSignedByTheTrustedCa) {
    TestServer untrusted;
    // The second server built sets SSL_CERT_FILE, so a client built after both trusts only that
    // server's CA.
    TestServer trusted;  // SSL_CERT_FILE now names this server's CA only
    trusted.route("/doc", text_reply("ok"));
    untrusted.route("/doc", text_reply("ok"));
    const Client client = Client::build().value();

    EXPECT_TRUE(get_text(client, trusted.url("/doc")));
    auto refused = client.send(Request::get(untrusted.url("/doc")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().outermost(),
              fmt::format("error sending request for url ({})", untrusted.url("/doc")));
    // A count of 0 shows the handshake failed before any request bytes reached the untrusted
    // server.
    EXPECT_EQ(untrusted.count(), 0u) << "no request may pass an unverified handshake";
}

TEST_F(HttpClientTest, OffersHttp11Only) {
    server.route("/doc", text_reply("hello"));
    ASSERT_TRUE(get_text(client, server.url("/doc")));
    // The set holds every protocol name the client offered the server in the handshake, and it
    // must contain only http/1.1.
    EXPECT_EQ(server.offered_protocols(), std::set<std::string>{"http/1.1"});
}

// Echoing the path, query included, lets each caller check that the answer it got belongs to its
// own request.
Reply echo_path(const Received& received) { return text_reply(received.path); }

// Sets the headers to Connection: close alone, so the server ends the connection after this
// answer.
Reply echo_path_and_close(const Received& received) {
    Reply reply = echo_path(received);
    reply.headers = {{"Connection", "close"}};
    return reply;
}

// What request `request` of thread `thread` got, when it is wrong.
using AskWrongly =
    std::function<std::optional<std::string>(const Client&, int thread, int request)>;

// Runs every thread's requests, the threads started at once, each with a copy of the client; the
// wrong answers, in no particular order.
std::vector<std::string> wrong_answers_at_once(const Client& client, int thread_count,
                                               int requests_each, const AskWrongly& ask) {
    // The mutex guards the wrong list. The latch holds every thread until all of them have
    // arrived, so their requests really overlap.
    std::mutex wrong_mutex;
    std::vector<std::string> wrong;
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // Each thread gets its own copy of the client by value, while the other captures are by
        // reference and stay valid until the joins below.
        threads.emplace_back([&, t, copy = client] {
            start.arrive_and_wait();
            for (int i = 0; i < requests_each; ++i) {
                auto answer = ask(copy, t, i);
                // An empty optional means the answer was right, so nothing is recorded.
                if (!answer) continue;
                std::lock_guard lock(wrong_mutex);
                wrong.push_back(std::move(*answer));
            }
        });
    }
    // All threads are joined before returning, because their lambdas refer to this function's
    // locals.
    for (auto& thread : threads) thread.join();
    return wrong;
}

void expect_none_wrong(const std::vector<std::string>& wrong) {
    // The message shows how many answers were wrong and the first one, or an empty string when
    // there were none.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first "
                               << (wrong.empty() ? "" : wrong.front());
}

// Every thread at once, mixing requests that keep their connection with requests that ask to
// close it and replies that close it: each answer must be the one asked for.
TEST(HttpClientThreads, ManyThreadsAtOnceEachGetTheirOwnAnswer) {
    // 16 threads times 40 requests is 640, the count the server must have answered once both
    // checks pass.
    constexpr int thread_count = 16;
    constexpr int requests_each = 40;
    for (const Connections connections : {Connections::kept_alive, Connections::one_request_each}) {
        SCOPED_TRACE(connections == Connections::kept_alive ? "kept alive" : "one request each");
        TestServer server(connections);
        server.route("/echo", echo_path);
        server.route("/closing", echo_path_and_close);
        const Client client = Client::build().value();  // ended before the server

        expect_none_wrong(wrong_answers_at_once(
            client, thread_count, requests_each,
            [&](const Client& copy, int t, int i) -> std::optional<std::string> {
                // i % 3 picks the mix. 0 keeps the connection, 1 sends Connection: close in the
                // request, and 2 hits /closing, whose reply closes it. For example, t=3, i=5 asks
                // for "/closing?t=3&i=5".
                const char* route = i % 3 == 2 ? "/closing" : "/echo";
                const std::string path = fmt::format("{}?t={}&i={}", route, t, i);
                Request request = Request::get(server.url(path));
                if (i % 3 == 1) request.header("Connection", "close");
                auto response = error_for_status(copy.send(request));
                if (response && response->body == path) return std::nullopt;
                // A wrong answer records the path with either the body that came back or the error
                // chain.
                return fmt::format("{}: {}", path,
                                   response ? response->body : response.error().chain_text());
            }));
        EXPECT_EQ(server.count(), static_cast<std::size_t>(thread_count * requests_each));
    }
}

// Requests one after another, from one thread or from threads that follow each other as a
// command's steps do, reuse the connection the server keeps open.
TEST(HttpClientConnections, RequestsInSequenceShareTheKeptConnection) {
    struct Case {
        Connections connections;
        std::size_t expected_connections;
    };
    constexpr std::size_t request_count = 24;
    // With kept-alive connections, all 24 requests share one connection. When the server closes
    // each connection after a request, there must be 24 connections.
    for (const Case c :
         {Case{Connections::kept_alive, 1}, Case{Connections::one_request_each, 24}}) {
        SCOPED_TRACE(c.expected_connections);
        TestServer server(c.connections);
        server.route("/doc", text_reply("doc"));
        const Client client = Client::build().value();  // ended before the server

        std::size_t answered = 0;
        for (std::size_t i = 0; i < request_count; ++i) {
            auto one_request = [&] {
                const std::string url = server.url("/doc");
                Result<Response> response =
                    i % 3 == 0   ? client.send(Request::get(url))
                    : i % 3 == 1 ? client.send(Request::post_json(url, "{}"))
                                 : client.stream(
                                       Request::get(url), [](std::optional<std::uint64_t>) {},
                                       [](std::string_view) {});
                if (response && response->status == 200) ++answered;
            };
            // Odd steps run on a fresh thread that is joined at once, so requests stay strictly
            // sequential while crossing threads.
            if (i % 2 == 0)
                one_request();
            else
                std::thread(one_request).join();
        }
        EXPECT_EQ(answered, request_count);
        EXPECT_EQ(server.connection_count(), c.expected_connections);
    }
}

// A whole answer that keeps its connection.
std::string kept_answer(const std::string& body) {
    // The length is the body's size, so "first" gives Content-Length: 5 and the connection can
    // stay open after it.
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
}

// Bytes a server sends unasked on an idle kept connection answer no request: the next one goes
// out on a new connection, which is kept in turn, whichever thread sends it.
TEST(HttpClientConnections, UnaskedBytesOnAnIdleConnectionAnswerNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> unasked;  // none: the connection stays quiet
        bool closed_after;                   // the server ends the connection after them
        std::size_t connections;
    };
    // The last field is how many connections the server must see: one when the connection stays
    // quiet, two when unasked bytes force a new one.
    const std::vector<Case> cases = {
        {"nothing unasked", std::nullopt, false, 1},
        {"a second whole answer", kept_answer("evil"), false, 2},
        {"a 408 and a close",
         "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true, 2},
    };
    // first answers the first request, and next is the script of the fresh connection that must
    // serve the other two.
    const Step first{Step::Kind::reply, kept_answer("first")};
    const ConnectionScript next = {{Step::Kind::reply, kept_answer("second")},
                                   {Step::Kind::reply, kept_answer("third")}};
    for (const auto& c : cases) {
        for (const Transport transport : {Transport::tls, Transport::plain_tcp}) {
            for (const bool other_thread : {false, true}) {
                SCOPED_TRACE(fmt::format("{}{}", trace(c.name, transport),
                                         other_thread ? ", then on another thread" : ""));
                std::vector<ConnectionScript> script;
                // Quiet case: one connection answers all three requests in order.
                if (!c.unasked) {
                    script = {{first, next[0], next[1]}};
                } else if (c.closed_after) {
                    script = {{first, {Step::Kind::unasked, *c.unasked}}, next};
                } else {
                    // Asked again on that connection, it would answer the request before.
                    script = {{first,
                               {Step::Kind::unasked, *c.unasked},
                               {Step::Kind::reply, kept_answer("stale")}},
                              next};
                }
                ScriptedServer server(std::move(script), transport);
                const Client client = Client::build().value();  // ended before the server
                const std::string url = server.url("/doc");
                std::vector<std::string> answers;
                const auto fetch = [&] {
                    auto response = client.send(Request::get(url));
                    answers.push_back(response
                                          ? fmt::format("{} {}", response->status, response->body)
                                          : response.error().chain_text());
                };
                const auto fetch_twice = [&] {
                    fetch();
                    fetch();
                };

                fetch();
                // Makes the server send the unasked step's bytes while the connection sits idle
                // between requests.
                if (c.unasked) server.send_unasked();
                if (other_thread)
                    std::thread(fetch_twice).join();
                else
                    fetch_twice();
                // Neither "evil" nor "stale" may appear, so the answers after the unasked bytes
                // all came from the new connection.
                EXPECT_EQ(answers,
                          (std::vector<std::string>{"200 first", "200 second", "200 third"}));
                // Three requests in all shows the stale connection was never asked again.
                EXPECT_EQ(server.requests(), 3u);
                EXPECT_EQ(server.connections(), c.connections);
            }
        }
    }
}

// A transfer that a redirect took to another server keeps only the connection it ended on: the
// one it left could not be checked before the next request to its server.
TEST(HttpClientConnections, UnaskedBytesOnAConnectionARedirectLeftAnswerNothing) {
    // A routed server on the kept-alive setting, and the target of the scripted server's redirect.
    TestServer mirror(Connections::kept_alive);
    mirror.route("/doc", text_reply("first"));
    const std::string redirect = fmt::format(
        "HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\n\r\n", mirror.url("/doc"));
    // The first connection redirects, then takes unasked bytes and would answer "stale". The
    // second connection answers "second".
    ScriptedServer server({{{Step::Kind::reply, redirect},
                            {Step::Kind::unasked, kept_answer("evil")},
                            {Step::Kind::reply, kept_answer("stale")}},
                           {{Step::Kind::reply, kept_answer("second")}}},
                          Transport::plain_tcp);
    const Client client = Client::build().value();  // trusts the mirror's CA; ended first

    auto first = client.send(Request::get(server.url("/start")));
    ASSERT_TRUE(first) << first.error().chain_text();
    EXPECT_EQ(first->body, "first");
    // Sent after the transfer that ended on the mirror, onto the connection that the redirect left
    // behind.
    server.send_unasked();
    auto second = client.send(Request::get(server.url("/doc")));
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_EQ(second->body, "second");
    // Two connections shows the second request did not reuse the one the redirect left.
    EXPECT_EQ(server.connections(), 2u);
}

// An answer whose headers come in one record and the end of its body in another that carries
// more bytes: over TLS, curl reads the body only up to its length, so the rest of that record
// waits inside the TLS library, where the socket shows nothing.
struct BytesPastAnAnswer {
    const char* name;
    std::string body;
    std::string past;  // sent with the body's end
};

// Two layouts: a whole extra answer right after the body, and a 20000-byte body with stray bytes
// after it.
const std::vector<BytesPastAnAnswer> bytes_past_an_answer = {
    {"a whole second answer", "first", kept_answer("evil")},
    {"bytes past the length", std::string(20000, 'b'), "garbage"},
};

// Asked again on that connection, the server would answer "stale".
ConnectionScript answer_with_bytes_past_it(const BytesPastAnAnswer& layout) {
    // The headers go out first. The body and the extra bytes then go out in one continued send,
    // and a third step would answer "stale" if the connection were asked again.
    return {{Step::Kind::reply,
             fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", layout.body.size())},
            {Step::Kind::continued, layout.body + layout.past},
            {Step::Kind::reply, kept_answer("stale")}};
}

Result<Response> fetch(const Client& client, const std::string& url, bool streamed) {
    // send keeps the body in the response. The streamed path collects its pieces and moves them
    // into the body, so both paths can be compared the same way.
    if (!streamed) return client.send(Request::get(url));
    std::string body;
    auto response = client.stream(
        Request::get(url), [](std::optional<std::uint64_t>) {},
        [&](std::string_view piece) { body.append(piece); });
    if (response) response->body = std::move(body);
    return response;
}

// The status and body of an answer, a long body by its size, or the failure.
std::string outcome(const Result<Response>& response) {
    if (!response) return response.error().chain_text();
    // A long body is shown by its size, so 20000 b's read as "200 <20000 bytes>" rather than
    // flooding failure messages.
    if (response->body.size() > 64)
        return fmt::format("{} <{} bytes>", response->status, response->body.size());
    return fmt::format("{} {}", response->status, response->body);
}

TEST(HttpClientConnections, BytesPastAnAnswerInItsLastRecordAnswerNothing) {
    for (const auto& layout : bytes_past_an_answer) {
        for (const Transport transport : {Transport::tls, Transport::plain_tcp}) {
            // Each layout runs on each transport through both send and stream, on a new server and
            // client every time.
            for (const bool streamed : {false, true}) {
                SCOPED_TRACE(fmt::format("{}, {}", trace(layout.name, transport),
                                         streamed ? "streamed" : "sent"));
                ScriptedServer server({answer_with_bytes_past_it(layout),
                                       {{Step::Kind::reply, kept_answer("second")}}},
                                      transport);
                const Client client = Client::build().value();  // ended before the server
                const std::string url = server.url("/doc");

                EXPECT_EQ(outcome(fetch(client, url, streamed)),
                          outcome(Response{.status = 200, .url = url, .body = layout.body}));
                // The second request must be answered by the second connection. A reused first
                // connection would answer "stale" or read its leftover bytes.
                EXPECT_EQ(outcome(fetch(client, url, streamed)), "200 second");
                EXPECT_EQ(server.requests(), 2u);
                EXPECT_EQ(server.connections(), 2u);
            }
        }
    }
}

// Threads at once on one client, each connection's answer followed by bytes past it: each
// answer is the one its connection gave first, never what another one left.
TEST(HttpClientThreads, ManyThreadsAtOnceNeverTakeBytesPastAnotherAnswer) {
    constexpr int thread_count = 16;
    constexpr int requests_each = 10;
    // 160 requests, each expected on its own scripted connection, since no connection may be
    // reused after bytes came past its answer.
    constexpr std::size_t total = thread_count * requests_each;
    std::vector<ConnectionScript> script;
    for (std::size_t i = 0; i < total; ++i)
        script.push_back(answer_with_bytes_past_it(bytes_past_an_answer[i % 2]));
    ScriptedServer server(std::move(script), Transport::tls);
    const Client client = Client::build().value();  // ended before the server
    const std::string url = server.url("/doc");
    // Either layout's first answer is right, because the order in which threads take connections
    // is not fixed.
    const std::set<std::string> right = {
        outcome(Response{.status = 200, .url = url, .body = bytes_past_an_answer[0].body}),
        outcome(Response{.status = 200, .url = url, .body = bytes_past_an_answer[1].body})};

    expect_none_wrong(
        wrong_answers_at_once(client, thread_count, requests_each,
                              [&](const Client& copy, int t, int i) -> std::optional<std::string> {
                                  // (t + i) % 2 alternates send and stream, so both readers run
                                  // together on one client.
                                  std::string answer = outcome(fetch(copy, url, (t + i) % 2 == 0));
                                  if (right.contains(answer)) return std::nullopt;
                                  return answer;
                              }));
    EXPECT_EQ(server.requests(), total);
    EXPECT_EQ(server.connections(), total);
}

// How a request reads its answer.
enum class Reading { sent, sent_tolerating_broken_body, streamed };

// Dispatches on the reading mode. Tolerating a broken body goes through its own client call, and
// the other two modes share fetch.
Result<Response> read_as(const Client& client, const std::string& url, Reading reading) {
    if (reading == Reading::sent_tolerating_broken_body)
        return client.send_tolerating_broken_body(Request::get(url));
    return fetch(client, url, reading == Reading::streamed);
}

// A redirect to the same server under another host name, so to another connection; its body
// comes in a record of its own.
const std::string redirect_to_localhost =
    "HTTP/1.1 302 Found\r\nLocation: https://localhost:{port}/next\r\nContent-Length: 5\r\n\r\n";

// A redirect to another connection whose answer then ends it. Nothing of the ended connection is
// looked at after its end, and the connection the redirect left serves a later request only when
// nothing came past the redirect on it.
TEST(HttpClientRedirects, AnAnswerThatEndsItsConnectionAfterARedirectToAnother) {
    struct Case {
        const char* name;
        std::string final_reply;
        Reading reading;
        std::string outcome;  // "{next}" stands for the redirect's target
    };
    // Declares 10 bytes but sends only the 5 of "final", so 5 bytes are left when the connection
    // ends.
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfinal";
    // A tolerated cut body comes back as a 200 with an empty body, which shows as "200 ".
    // Streaming a 404 is refused on its status before any piece.
    const std::vector<Case> cases = {
        {"Connection: close",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal", Reading::sent,
         "200 final"},
        {"an HTTP/1.0 answer", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfinal",
         Reading::streamed, "200 final"},
        {"a cut body", cut, Reading::sent,
         "error reading response body from url ({next}): transfer closed with 5 bytes remaining "
         "to read"},
        {"a cut body, tolerated", cut, Reading::sent_tolerating_broken_body, "200 "},
        {"a 404 with a body, streamed",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", Reading::streamed,
         "HTTP status client error (404 Not Found) for url ({next})"},
    };
    for (const auto& c : cases) {
        for (const bool bytes_past_the_redirect : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", c.name,
                                     bytes_past_the_redirect ? ", bytes past the redirect" : ""));
            std::vector<ConnectionScript> script;
            // With bytes past the redirect, the first connection cannot be reused, so a third
            // connection answers "/later". Without them, "/later" reuses the first connection, and
            // its third step answers "again".
            if (bytes_past_the_redirect) {
                script = {{{Step::Kind::reply, redirect_to_localhost},
                           {Step::Kind::continued, "moved" + kept_answer("evil")},
                           {Step::Kind::reply, kept_answer("stale")}},
                          {{Step::Kind::reply, c.final_reply}},
                          {{Step::Kind::reply, kept_answer("again")}}};
            } else {
                script = {{{Step::Kind::reply, redirect_to_localhost},
                           {Step::Kind::continued, "moved"},
                           {Step::Kind::reply, kept_answer("again")}},
                          {{Step::Kind::reply, c.final_reply}}};
            }
            // One connection per script, so the expected connection count is 3 or 2.
            const std::size_t connections = script.size();
            ScriptedServer server(std::move(script), Transport::tls);
            const Client client = Client::build().value();  // ended before the server
            std::string expected = c.outcome;
            // Six is the length of "{next}", which is replaced with the localhost form of the
            // server's "/next" url.
            if (const auto at = expected.find("{next}"); at != std::string::npos)
                expected.replace(at, 6, at_localhost(server.url("/next")));

            EXPECT_EQ(outcome(read_as(client, server.url("/start"), c.reading)), expected);
            EXPECT_EQ(outcome(client.send(Request::get(server.url("/later")))), "200 again");
            // The three requests are /start, the redirected /next, and /later.
            EXPECT_EQ(server.requests(), 3u);
            EXPECT_EQ(server.connections(), connections);
        }
    }
}

// Each hop of a redirect is a request of its own on a checked connection: what came past the
// redirect on its connection never answers the next hop, which goes out on a new connection.
TEST(HttpClientRedirects, BytesPastARedirectAnswerNotItsNextHop) {
    struct Case {
        const char* name;
        ConnectionScript redirecting;  // asked again, it would answer "stale"
    };
    // The status line and Location, with no end of headers. The format below adds the
    // Content-Length line and the blank line.
    const std::string to_next = "HTTP/1.1 302 Found\r\nLocation: /next\r\n";
    const Step stale{Step::Kind::reply, kept_answer("stale")};
    std::vector<Case> cases;
    for (const auto& layout : bytes_past_an_answer) {
        cases.push_back(
            {layout.name,
             {{Step::Kind::reply,
               fmt::format("{}Content-Length: {}\r\n\r\n", to_next, layout.body.size())},
              {Step::Kind::continued, layout.body + layout.past},
              stale}});
    }
    // TLS alone: a redirect never leads to plain http.
    for (const auto& c : cases) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, streamed ? "streamed" : "sent"));
            // The second connection serves only "final". Another request on the first connection
            // would get "stale".
            ScriptedServer server({c.redirecting, {{Step::Kind::reply, kept_answer("final")}}},
                                  Transport::tls);
            const Client client = Client::build().value();  // ended before the server

            EXPECT_EQ(outcome(fetch(client, server.url("/start"), streamed)), "200 final");
            // Two requests on two connections shows the hop to /next left the redirecting
            // connection.
            EXPECT_EQ(server.requests(), 2u);
            EXPECT_EQ(server.connections(), 2u);
        }
    }
}

// Requests to several origins, one after another or each redirected from one to the other, keep
// one connection to each.
TEST(HttpClientConnections, EachOriginKeepsItsConnection) {
    TestServer server(Connections::kept_alive);
    server.route("/doc", echo_path);
    server.route("/hop", redirect_to(at_localhost(server.url("/doc"))));
    constexpr int request_count = 20;

    struct Case {
        const char* name;
        std::function<std::string(int)> url;
    };
    const std::vector<Case> cases = {
        {"alternating",
         [&](int i) { return i % 2 == 0 ? server.url("/doc") : at_localhost(server.url("/doc")); }},
        {"redirected", [&](int) { return server.url("/hop"); }},
    };
    // The server is shared by both cases, so each case counts only the connections it adds beyond
    // the total before it.
    std::size_t connections_before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Client client = Client::build().value();  // ended before the server
        for (int i = 0; i < request_count; ++i) {
            const auto response = error_for_status(client.send(Request::get(c.url(i))));
            ASSERT_TRUE(response) << response.error().chain_text();
            EXPECT_EQ(response->body, "/doc");
        }
        // Two new connections per case means one per origin, however many requests or hops there
        // were.
        EXPECT_EQ(server.connection_count() - connections_before, 2u);
        connections_before = server.connection_count();
    }
}

TEST(UrlChecks, HttpsAddressesAndSchemes) {
    struct Case {
        std::string url;
        std::optional<std::string> scheme;
    };
    // The scheme comes back in lower case. There must be a scheme followed by "//" and a host.
    // Relative paths, a host without a scheme, an empty string, a space, or a NUL byte all give no
    // scheme.
    const std::vector<Case> cases = {
        {"https://piston-meta.mojang.com/v1/x.json", "https"},
        {"HTTPS://Host.example/x", "https"},
        {"http://127.0.0.1:8080", "http"},
        {"https://", std::nullopt},
        {"/relative/path", std::nullopt},
        {"host.example/x", std::nullopt},
        {"https://host/with space", std::nullopt},
        {std::string("https://host/\0tail", 17), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(absolute_url_scheme(c.url), c.scheme);
        // is_https_url must agree with the scheme check: it is true exactly when the scheme is
        // "https".
        EXPECT_EQ(is_https_url(c.url), c.scheme == "https");
    }
}

}  // namespace
}  // namespace vantora::http
