#include "platform/http_pool.hpp"

#include <poll.h>

#include <optional>
#include <utility>

#include "platform/ascii_text.hpp"

namespace vantora::http::detail {

namespace {

// Idle holders kept with their connections; the one returned longest ago goes first.
constexpr std::size_t max_idle_holders = 8;
// Connections a multi handle keeps after a transfer: that transfer's own, the one whose socket the
// pool checks before lending the handle again.
constexpr long kept_connections = 1;
// The longest wait for the socket between two turns of a transfer; curl wakes sooner for its own
// timers.
constexpr int max_wait_ms = 1000;

// True while nothing waits on an idle connection's socket: no byte, no end of stream, no error.
// Over TLS, what came in the record that ended the answer waits inside OpenSSL instead, and the
// holder was dropped for it when the transfer ended; anything readable later is unasked data or
// the server's close_notify.
bool is_quiet(curl_socket_t socket) {
    pollfd entry{.fd = socket, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, 0) == 0;
}

// True when the connection that carried the answer left nothing unread above its socket. Over
// TLS, curl reads a body only up to its length: bytes past it in the record that ended it stay
// in OpenSSL, where no poll of the socket sees them, and would answer the next request. A TLS
// connection whose answer left no OpenSSL connection to look at is not trusted either.
bool left_nothing_unread(CURL* easy, const TlsNote& answer_tls) {
    char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    if (scheme && same_without_case(scheme, "http")) return true;
    return answer_tls.connection() && SSL_has_pending(answer_tls.connection()) == 0;
}

}  // namespace

Result<void> Pool::start() {
    share_.reset(curl_share_init());
    CURLSH* share = share_.get();
    if (!share) return fail("cannot create the shared DNS and TLS session cache");
    CURLSHcode code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    if (code != CURLSHE_OK)
        return std::unexpected(Error(curl_share_strerror(code))
                                   .context("cannot set up the shared DNS and TLS session cache"));
    return {};
}

void Pool::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks_[static_cast<size_t>(data)].lock();
}

void Pool::unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks_[static_cast<size_t>(data)].unlock();
}

// Holders of the origin passed over, whose connection has something waiting, are closed with it
// once the lock is released; those of other origins stay.
Pool::Lease Pool::take(const std::string& origin) {
    std::vector<std::unique_ptr<Holder>> stale;
    {
        std::lock_guard lock(idle_mutex_);
        for (auto it = idle_.end(); it != idle_.begin();) {
            --it;
            if ((*it)->origin != origin) continue;
            std::unique_ptr<Holder> holder = std::move(*it);
            it = idle_.erase(it);
            if (is_quiet(holder->socket)) return Lease(holder.release(), GiveBack{this});
            stale.push_back(std::move(holder));
        }
    }
    auto holder = std::make_unique<Holder>();
    holder->origin = origin;
    holder->multi.reset(curl_multi_init());
    if (!holder->multi ||
        curl_multi_setopt(holder->multi.get(), CURLMOPT_MAXCONNECTS, kept_connections) != CURLM_OK)
        return Lease(nullptr, GiveBack{this});
    return Lease(holder.release(), GiveBack{this});
}

EasyHandle Pool::fresh_easy() {
    EasyHandle easy(curl_easy_init());
    if (easy && curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get()) != CURLE_OK) easy.reset();
    return easy;
}

// A holder whose transfer kept no connection that may carry another request is closed. The
// idle holder returned longest ago makes room for it, closed once the lock is released.
void Pool::give_back(Holder* returned) {
    std::unique_ptr<Holder> holder(returned);
    if (holder->socket == CURL_SOCKET_BAD) return;
    std::unique_ptr<Holder> evicted;
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() >= max_idle_holders) {
        evicted = std::move(idle_.front());
        idle_.erase(idle_.begin());
    }
    idle_.push_back(std::move(holder));
}

Result<CURLcode> run_transfer(Holder& holder, CURL* easy, TlsNote& answer_tls) {
    CURLM* multi = holder.multi.get();
    CURLMcode status = curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    while (status == CURLM_OK && !result) {
        int running = 0;
        status = curl_multi_perform(multi, &running);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        if (status == CURLM_OK && !result)
            status = curl_multi_poll(multi, nullptr, 0, max_wait_ms, nullptr);
    }
    // curl finds the connection it kept through the easy handle's multi handle only. A fresh
    // easy handle names none but its own transfer's.
    // A transfer that failed (a redirect stopped at its headers, a body cut short) keeps none.
    if (result != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &holder.socket) != CURLE_OK)
        holder.socket = CURL_SOCKET_BAD;
    if (holder.socket != CURL_SOCKET_BAD && !left_nothing_unread(easy, answer_tls))
        holder.socket = CURL_SOCKET_BAD;
    answer_tls.forget();
    curl_multi_remove_handle(multi, easy);
    if (!result) return fail("{}", curl_multi_strerror(status));
    return *result;
}

}  // namespace vantora::http::detail
