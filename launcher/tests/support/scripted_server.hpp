// A loopback TLS server that answers with raw bytes, for replies no real server library sends:
// each connection in turn reads one request head, gets the next scripted reply written as it is,
// and is closed cleanly (TLS close_notify). Starting it points SSL_CERT_FILE at its own
// throwaway CA, so build the client after it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vantora::testing {

class ScriptedServer {
  public:
    // Throws when it cannot make its certificates, bind or start.
    explicit ScriptedServer(std::vector<std::string> replies);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "https://127.0.0.1:PORT" + path
    [[nodiscard]] std::string url(const std::string& path) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantora::testing
