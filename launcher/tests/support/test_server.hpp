// A loopback HTTPS server for tests, with a throwaway CA made at start. Starting it points
// SSL_CERT_FILE at that CA and VANTORA_ENDPOINTS at a file naming the server for every endpoint.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantora::testing {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::map<std::string, std::string> headers;  // e.g. {"Location", "..."}
    bool chunked = false;                        // send without an announced length
    bool cut_short = false;  // announce the full length, send half, then drop the connection
};

// An answer with this status, body and content type.
[[nodiscard]] Reply reply(int status, std::string body,
                          std::string content_type = "application/json");

// What a server does with a connection once it has answered.
enum class Connections {
    one_request_each,  // closes it: stopping never waits on a client's idle connection
    kept_alive,  // keeps it open for the client's next request, as a real mirror does; stopping
                 // then waits (up to 5 s) on a client's idle connection: end the client first
};

struct Received {
    std::string method;
    std::string path;                            // with the query string
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class TestServer {
  public:
    // Starts listening on 127.0.0.1 at a free port; sets the two variables.
    explicit TestServer(Connections connections = Connections::one_request_each);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "https://127.0.0.1:PORT", the base of every endpoint in the VANTORA_ENDPOINTS file
    [[nodiscard]] std::string base_url() const;
    // base_url() + path
    [[nodiscard]] std::string url(const std::string& path) const;
    // Answers requests for exactly this path (the query string is ignored) and any method.
    // Unrouted paths answer 404; every request is recorded either way.
    void route(const std::string& path, std::function<Reply(const Received&)> handler);
    void route(const std::string& path, Reply reply);
    // Requests received so far for a path (query ignored), all of them when path is empty.
    [[nodiscard]] std::size_t count(const std::string& path = "") const;
    [[nodiscard]] std::vector<Received> received(const std::string& path = "") const;
    // Connections accepted so far.
    [[nodiscard]] std::size_t connection_count() const;
    // Every application protocol (ALPN name) that clients offered in their TLS handshakes.
    [[nodiscard]] std::set<std::string> offered_protocols() const;
    // The PEM file of the throwaway CA.
    [[nodiscard]] std::string ca_file() const;
    // Rewrites the endpoints file so that `key` points elsewhere (e.g. an unreachable address).
    void set_endpoint(const std::string& key, const std::string& base);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A plain-http server on loopback, to test that redirects to http are not followed.
class PlainServer {
  public:
    PlainServer();
    ~PlainServer();
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;
    // "http://127.0.0.1:PORT" + path
    [[nodiscard]] std::string url(const std::string& path) const;
    void route(const std::string& path, std::function<Reply(const Received&)> handler);
    void route(const std::string& path, Reply reply);
    // Requests received so far, for any path.
    [[nodiscard]] std::size_t count() const;
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantora::testing
