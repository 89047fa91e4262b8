// A loopback server that answers with raw bytes, for replies no real server library sends. It
// plays a script of connections, in the order they are accepted, each on a thread of its own: a
// connection plays its steps in order and is then closed cleanly (TLS close_notify, or the end of a
// plain TCP stream), or as soon as the client ends it. Past the script, no connection is accepted
// any more. Over TLS, starting it points SSL_CERT_FILE at its own throwaway CA, so build the client
// after it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vantora::testing {

enum class Transport { tls, plain_tcp };

// A step's bytes may name the server's own port as "{port}", e.g. for a redirect to it under the
// host name "localhost": another origin, so another connection, to the same server.
struct Step {
    enum class Kind {
        reply,    // written as it is once a whole request head was read
        unasked,  // written without a request, once the test calls send_unasked()
        // written straight after the step before, with no request between: over TLS, in
        // records of its own (one per 16 KiB)
        continued,
    };
    Kind kind = Kind::reply;
    std::string bytes;
};
using ConnectionScript = std::vector<Step>;

class ScriptedServer {
  public:
    // Throws when it cannot make its certificates, bind or start.
    ScriptedServer(std::vector<ConnectionScript> connections, Transport transport);
    // Each reply on a connection of its own.
    explicit ScriptedServer(const std::vector<std::string>& replies,
                            Transport transport = Transport::tls);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "https://127.0.0.1:PORT" + path, or "http://…" over plain TCP
    [[nodiscard]] std::string url(const std::string& path) const;
    // Request heads read whole so far; a connection that sent none had no request.
    [[nodiscard]] std::size_t requests() const;
    // Connections accepted so far.
    [[nodiscard]] std::size_t connections() const;
    // Lets the next unasked step go out, and returns once the client's end has acknowledged its
    // bytes (or that connection ended), so they wait there before the client's next request.
    void send_unasked();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantora::testing
