// The HTTP client's connection pool. One CURLSH share of the DNS cache and the TLS sessions, and
// idle multi handles ("holders"), each kept with the one connection its last request left and
// lent to one request at a time, so requests may run on any thread at once. A holder is lent
// again only to a request for the same origin, and only once its connection passed the checks:
// curl 7.88 would take bytes waiting on a kept connection as the next request's answer.
// Connections are not shared through CURLSH: libcurl documents a shared connection cache as
// unsafe between concurrent threads.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/curl_handles.hpp"
#include "platform/error.hpp"
#include "platform/http_tls_note.hpp"

namespace vantora::http::detail {

// A multi handle of the pool, with the origin of its last request and the socket of the
// connection its connection cache kept from it.
struct Holder {
    MultiHandle multi;
    std::string origin;
    curl_socket_t socket = CURL_SOCKET_BAD;  // none kept, or none that may carry another request
};

class Pool {
  public:
    // Gives a holder back to the pool when its request is done.
    struct GiveBack {
        Pool* pool;
        void operator()(Holder* holder) const { pool->give_back(holder); }
    };
    using Lease = std::unique_ptr<Holder, GiveBack>;

    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Sets up the share; the pool must not move afterwards.
    [[nodiscard]] Result<void> start();
    // The idle holder returned last for this origin whose connection has nothing waiting on it,
    // else a new one; null when curl cannot make one.
    [[nodiscard]] Lease take(const std::string& origin);
    // An easy handle that never ran a transfer, joined to the share; null when curl cannot make
    // one. curl 7.88 keeps state from a handle's previous transfer that a later reply can reach
    // (its last header, which a folded line is joined onto).
    [[nodiscard]] EasyHandle fresh_easy();

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void unlock(CURL*, curl_lock_data data, void* user);
    void give_back(Holder* returned);

    // Destroyed in reverse order: the idle holders close their connections before the share
    // goes, and the share takes its locks while it is cleaned up.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    ShareHandle share_;
    std::mutex idle_mutex_;
    std::vector<std::unique_ptr<Holder>> idle_;  // the most recently returned last
};

// Runs one transfer on a holder's multi handle, whose connection cache keeps the connection for
// the next, and notes that connection's socket in the holder when it may carry another request:
// `answer_tls`, the answer's TLS connection, must have nothing left unread. Forgets that note
// before it returns. curl's result, or why the multi handle could not run the transfer.
[[nodiscard]] Result<CURLcode> run_transfer(Holder& holder, CURL* easy, TlsNote& answer_tls);

}  // namespace vantora::http::detail
