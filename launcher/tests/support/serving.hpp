// What the loopback test servers share: the route table that answers and records every
// request, and the listener that serves on 127.0.0.1 at a free port on a thread of its own.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.hpp"

namespace vantora::testing {

class RouteTable {
  public:
    using Handler = std::function<Reply(const Received&)>;

    // Installs catch-all handlers for every method; routing happens here, by exact path.
    void serve_on(httplib::Server& server);
    void route(const std::string& path, Handler handler);
    [[nodiscard]] std::size_t count(const std::string& path) const;
    [[nodiscard]] std::vector<Received> received(const std::string& path) const;

  private:
    void answer(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::vector<Received> log_;
};

class Listener {
  public:
    // Throws when it cannot bind or start.
    Listener(httplib::Server& server, Connections connections);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::size_t connection_count() const { return accepted_; }

  private:
    httplib::Server& server_;
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::thread thread_;
};

}  // namespace vantora::testing
