// A loopback server that answers with raw bytes, for replies no real server library sends: each
// connection in turn reads one request head, gets the next scripted reply written as it is, and
// is closed cleanly (TLS close_notify, or the end of a plain TCP stream). Over TLS, starting it
// points SSL_CERT_FILE at its own throwaway CA, so build the client after it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vantora::testing {

enum class Transport { tls, plain_tcp };

class ScriptedServer {
  public:
    // Throws when it cannot make its certificates, bind or start.
    explicit ScriptedServer(std::vector<std::string> replies, Transport transport = Transport::tls);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "https://127.0.0.1:PORT" + path, or "http://…" over plain TCP
    [[nodiscard]] std::string url(const std::string& path) const;
    // Request heads read whole so far; a connection that sent none had no request.
    [[nodiscard]] std::size_t requests() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantora::testing
