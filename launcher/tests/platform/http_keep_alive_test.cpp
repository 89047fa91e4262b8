#include "platform/http_keep_alive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantora::http::detail {
namespace {

// A redirect is followed at its headers unless this says its connection outlives the body: a
// wrong "true" waits for a body that runs to a close that never comes, a wrong "false" only
// costs a connection.
TEST(KeepAlive, TellsWhetherTheConnectionOutlivesTheBody) {
    struct Case {
        const char* name;
        std::string status_line;
        long status;
        std::vector<std::string> headers;
        bool outlives;
    };
    const std::vector<Case> cases = {
        {"a length", "HTTP/1.1 302 Found", 302, {"Content-Length: 4"}, true},
        {"chunks", "HTTP/1.1 302 Found", 302, {"Transfer-Encoding: chunked"}, true},
        {"chunks after another coding", "HTTP/1.1 302 Found", 302,
         {"transfer-encoding: gzip, Chunked"}, true},
        {"a coding without chunks runs to the close", "HTTP/1.1 302 Found", 302,
         {"Transfer-Encoding: gzip"}, false},
        {"no framing runs to the close", "HTTP/1.1 302 Found", 302, {"Location: /a"}, false},
        {"304 never has a body", "HTTP/1.1 304 Not Modified", 304, {}, true},
        {"204 never has a body", "HTTP/1.1 204 No Content", 204, {}, true},
        {"Connection: close", "HTTP/1.1 301 Moved", 301, {"Content-Length: 0", "Connection: close"},
         false},
        {"close among other tokens, in any case", "HTTP/1.1 301 Moved", 301,
         {"Content-Length: 0", "connection: Upgrade, CLOSE"}, false},
        {"a token that only contains close", "HTTP/1.1 301 Moved", 301,
         {"Content-Length: 0", "Connection: closed"}, true},
        {"HTTP/1.0 closes after the body", "HTTP/1.0 302 Found", 302, {"Content-Length: 4"},
         false},
        {"HTTP/1.0 asked to keep it", "HTTP/1.0 302 Found", 302,
         {"Content-Length: 4", "Connection: keep-alive"}, true},
        {"HTTP/1.0 kept, then closed", "HTTP/1.0 302 Found", 302,
         {"Connection: keep-alive", "Connection: close", "Content-Length: 4"}, false},
        {"keep-alive means nothing to HTTP/1.1 after a close", "HTTP/1.1 302 Found", 302,
         {"Connection: close", "Connection: keep-alive", "Content-Length: 4"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAlive keep_alive;
        keep_alive.start(c.status_line, c.status);
        for (const auto& header : c.headers) keep_alive.take(header + "\r\n");
        EXPECT_EQ(keep_alive.connection_outlives_body(), c.outlives);
    }
}

// Each answer of a transfer (a 100 Continue, then the redirect) is judged by its own block.
TEST(KeepAlive, ANewStatusLineForgetsTheAnswerBefore) {
    KeepAlive keep_alive;
    keep_alive.start("HTTP/1.0 100 Continue", 100);
    keep_alive.take("Connection: close\r\n");
    keep_alive.take("Content-Length: 3\r\n");
    keep_alive.start("HTTP/1.1 302 Found", 302);
    EXPECT_FALSE(keep_alive.connection_outlives_body()) << "no framing of its own";
    keep_alive.take("Content-Length: 0\r\n");
    EXPECT_TRUE(keep_alive.connection_outlives_body());
}

}  // namespace
}  // namespace vantora::http::detail
