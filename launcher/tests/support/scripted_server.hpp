// A loopback server that answers with raw bytes, for replies no real server library sends. In its
// scripted form it plays a script of connections, in the order they are accepted, each on a thread
// of its own: a connection plays its steps in order and is then closed cleanly (TLS close_notify,
// or the end of a plain TCP stream), or as soon as the client ends it. Past the script, no
// connection is accepted any more. In its routed form it answers every request by its path, on
// whichever connection it comes, so two clients that use connections differently ask it the same.
// Either form records every request it read whole. Over TLS, starting it points SSL_CERT_FILE at
// its own throwaway CA, so build the client after it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_server.hpp"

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

// What a connection of the routed form does once a route's reply went out.
enum class After {
    next_request,  // reads the connection's next request
    end,           // ends the connection
    // Keeps it open, reading nothing, until a request arrives on another connection, then ends
    // it: a client that waits for this connection's end fails to move on. A hold that no request
    // ends gives up after a bound, and counts as held to the bound.
    hold_until_another_request,
};
struct Route {
    std::string reply;  // "{port}" and "{second_port}" name the server's two ports
    After after = After::next_request;
};
// Routes by path and query, else by path alone; any other path is answered 404.
using Routes = std::map<std::string, Route>;

class ScriptedServer {
  public:
    // Throws when it cannot make its certificates, bind or start.
    ScriptedServer(std::vector<ConnectionScript> connections, Transport transport);
    // Each reply on a connection of its own.
    explicit ScriptedServer(const std::vector<std::string>& replies,
                            Transport transport = Transport::tls);
    // The routed form, listening on two ports: two origins on one host, with one record.
    static ScriptedServer routed(Routes routes, Transport transport);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "https://127.0.0.1:PORT" + path, or "http://…" over plain TCP
    [[nodiscard]] std::string url(const std::string& path) const;
    // The text with the "{port}" and "{second_port}" of replies filled in.
    [[nodiscard]] std::string with_ports(std::string text) const;
    // Request heads read whole so far; a connection that sent none had no request.
    [[nodiscard]] std::size_t requests() const;
    // The requests read whole so far, in the order read, each with the body its Content-Length
    // announced (as much of it as came).
    [[nodiscard]] std::vector<Received> received() const;
    // Holds of the routed form that no request on another connection ended.
    [[nodiscard]] std::size_t holds_to_bound() const;
    // Connections accepted so far.
    [[nodiscard]] std::size_t connections() const;
    // Lets the next unasked step go out, and returns once the client's end has acknowledged its
    // bytes (or that connection ended), so they wait there before the client's next request.
    void send_unasked();

    struct Impl;

  private:
    ScriptedServer(std::unique_ptr<Impl> impl, Transport transport);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantora::testing
