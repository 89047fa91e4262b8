#include "support/scripted_server.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ascii_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/throwaway_ca.hpp"
#include "support/tls_handles.hpp"

namespace vantora::testing {

namespace {

// Bounds every read and write on a connection, so a client that stalls cannot hang a test.
constexpr long io_limit_seconds = 10;
// A request head longer than this is read no further; the reply goes out anyway.
constexpr std::size_t max_head_bytes = 64 * 1024;
// A request body is read up to its Content-Length, within this bound.
constexpr std::size_t max_body_bytes = 1024 * 1024;
// How long a routed hold waits for a request on another connection: far beyond any client that
// moves on at once, short of the suite's time-out.
constexpr auto hold_limit = std::chrono::seconds(10);
// Connections the routed form accepts at the most, so a client in a loop cannot exhaust threads.
constexpr std::size_t max_routed_connections = 256;

TlsContext server_context(const CertificateFiles& certificates) {
    TlsContext context(SSL_CTX_new(TLS_server_method()));
    if (!context ||
        SSL_CTX_use_certificate_file(context.get(), certificates.server_cert.c_str(),
                                     SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), certificates.server_key.c_str(),
                                    SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1)
        throw std::runtime_error("scripted server: cannot set up TLS");
    return context;
}

void limit_io(int fd) {
    const timeval limit{io_limit_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One accepted connection, over TLS or plain TCP.
struct Link {
    int fd;
    SSL* ssl;  // none over plain TCP

    // The bytes read into the buffer, 0 or less at the end.
    [[nodiscard]] long read(char* buffer, int size) const {
        return ssl ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, size, 0);
    }
    void write(const std::string& bytes) const {
        if (bytes.empty()) return;
        if (ssl) {
            SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
            return;
        }
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, 0);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
    }
    // A clean end: the client sees the close, not a broken link.
    void end() const {
        if (ssl)
            SSL_shutdown(ssl);
        else
            ::shutdown(fd, SHUT_WR);
    }
};

// The request line and header fields of a whole head, names in lower case, repeated ones joined.
Received parse_head(std::string_view head) {
    Received request;
    std::size_t at = head.find("\r\n");
    const std::string_view line = head.substr(0, at);
    const auto space = line.find(' ');
    request.method = std::string(line.substr(0, space));
    if (space != std::string_view::npos) {
        const std::string_view rest = line.substr(space + 1);
        request.path = std::string(rest.substr(0, rest.find(' ')));
    }
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const auto next = head.find("\r\n", at + 2);
        const std::string_view field = head.substr(at + 2, next - at - 2);
        at = next;
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        auto [slot, fresh] =
            request.headers.try_emplace(lower_case(std::string(field.substr(0, colon))),
                                        std::string(trimmed(field.substr(colon + 1))));
        if (!fresh) slot->second += ", " + std::string(trimmed(field.substr(colon + 1)));
    }
    return request;
}

// Reads the next request from the connection, past what an earlier one left in `pending`: its
// head until the blank line that ends it, then the body its Content-Length announces, within
// the bounds. None when no whole head came (the peer's end, the bound).
std::optional<Received> read_request(const Link& link, std::string& pending) {
    char buffer[4096];
    const auto read_more = [&] {
        const long got = link.read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t end = 0;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        if (pending.size() >= max_head_bytes || !read_more()) return std::nullopt;
    Received request = parse_head(std::string_view(pending).substr(0, end));
    pending.erase(0, end + 4);
    std::size_t length = 0;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end())
        std::from_chars(found->second.data(), found->second.data() + found->second.size(), length);
    length = std::min(length, max_body_bytes);
    while (pending.size() < length && read_more()) {
    }
    request.body = pending.substr(0, length);
    pending.erase(0, request.body.size());
    return request;
}

// Waits, within the I/O bound, until the peer has acknowledged every byte written (on loopback
// they then wait in its receive queue) or has ended the connection.
void wait_acknowledged(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(io_limit_seconds);
    const auto ended = [fd] {
        pollfd entry{.fd = fd, .events = 0, .revents = 0};
        return ::poll(&entry, 1, 0) != 0;  // POLLHUP or POLLERR: a close or a reset
    };
    int unacknowledged = 0;
    while (::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 && !ended() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

struct ScriptedServer::Impl {
    struct Tls {
        TempFolder folder{"vantora-scripted-server"};
        CertificateFiles certificates = make_throwaway_certificates(folder.path());
        TlsContext context = server_context(certificates);
        ScopedEnv ssl_cert_file{"SSL_CERT_FILE", certificates.ca_cert.string()};
    };
    std::optional<Tls> tls;  // none over plain TCP
    std::vector<ConnectionScript> script;
    std::optional<Routes> routes;             // the routed form
    std::array<int, 2> listeners = {-1, -1};  // the second one in the routed form alone
    std::array<int, 2> ports = {0, 0};
    std::atomic<std::size_t> connections{0};
    // The requests read, the holds and the stop, and the connections open.
    mutable std::mutex record_mutex;
    std::condition_variable record_changed;
    std::vector<Received> record;
    std::size_t held_to_bound = 0;
    bool stopping = false;
    std::set<int> open_fds;
    // Unasked steps the test let go, and those sent.
    std::mutex unasked_mutex;
    std::condition_variable unasked_changed;
    std::size_t unasked_released = 0;
    std::size_t unasked_sent = 0;
    std::thread thread;

    static int listen_on_loopback(int& port) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 8) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) ::close(listener);
            throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
        return listener;
    }

    void listen() {
        listeners[0] = listen_on_loopback(ports[0]);
        if (!routes) return;
        try {
            listeners[1] = listen_on_loopback(ports[1]);
        } catch (...) {
            ::close(listeners[0]);
            throw;
        }
    }

    // An unasked step waits for the test, within the I/O bound; the test waits for its bytes.
    void send_unasked(const Link& link, const std::string& bytes) {
        std::unique_lock lock(unasked_mutex);
        unasked_changed.wait_for(lock, std::chrono::seconds(io_limit_seconds),
                                 [&] { return unasked_released > unasked_sent; });
        lock.unlock();
        link.write(bytes);
        wait_acknowledged(link.fd);
        lock.lock();
        ++unasked_sent;
        unasked_changed.notify_all();
    }

    std::string with_ports(std::string text) const {
        const auto fill = [&](std::string_view placeholder, int port) {
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at))
                text.replace(at, placeholder.size(), std::to_string(port));
        };
        fill("{port}", ports[0]);
        if (routes) fill("{second_port}", ports[1]);
        return text;
    }

    // Notes a request read whole; how many have been read since the server started.
    std::size_t note(Received request) {
        std::lock_guard lock(record_mutex);
        record.push_back(std::move(request));
        record_changed.notify_all();
        return record.size();
    }

    // A reply goes out even when no whole request head came before it.
    void play(const ConnectionScript& steps, const Link& link) {
        std::string pending;
        for (const Step& step : steps) {
            if (step.kind == Step::Kind::unasked) {
                send_unasked(link, with_ports(step.bytes));
                continue;
            }
            if (step.kind == Step::Kind::reply) {
                if (auto request = read_request(link, pending)) note(std::move(*request));
            }
            link.write(with_ports(step.bytes));
        }
        link.end();
    }

    // Waits until a request comes after the first `read` ones (this connection reads none), the
    // server stops, or the bound.
    void hold(std::size_t read) {
        std::unique_lock lock(record_mutex);
        if (!record_changed.wait_for(lock, hold_limit,
                                     [&] { return stopping || record.size() > read; }))
            ++held_to_bound;
    }

    void answer_by_path(const Link& link) {
        static const Route not_found{
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"};
        std::string pending;
        while (auto request = read_request(link, pending)) {
            auto found = routes->find(request->path);
            if (found == routes->end())
                found = routes->find(request->path.substr(0, request->path.find('?')));
            const Route& route = found == routes->end() ? not_found : found->second;
            const std::size_t read = note(std::move(*request));
            link.write(with_ports(route.reply));
            if (route.after == After::end) break;
            if (route.after == After::hold_until_another_request) {
                hold(read);
                break;
            }
        }
        link.end();
    }

    void converse(int fd, const ConnectionScript* steps) {
        const auto over = [&](const Link& link) {
            if (steps)
                play(*steps, link);
            else
                answer_by_path(link);
        };
        if (!tls) {
            over(Link{fd, nullptr});
            return;
        }
        TlsConnection ssl(SSL_new(tls->context.get()));
        if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1)
            over(Link{fd, ssl.get()});
    }

    // Plays an accepted connection on a thread of its own; the steps of the scripted form, or
    // none for the routed one.
    void start(std::vector<std::jthread>& playing, int fd, const ConnectionScript* steps) {
        ++connections;
        limit_io(fd);
        {
            std::lock_guard lock(record_mutex);
            open_fds.insert(fd);
            if (stopping) ::shutdown(fd, SHUT_RDWR);
        }
        playing.emplace_back([this, fd, steps] {
            converse(fd, steps);
            {
                std::lock_guard lock(record_mutex);
                open_fds.erase(fd);
            }
            ::close(fd);
        });
    }

    bool stopped() const {
        std::lock_guard lock(record_mutex);
        return stopping;
    }

    void serve() {
        // A client that hangs up early makes a write raise SIGPIPE; on this thread it stays
        // blocked and the write fails instead.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        std::vector<std::jthread> playing;  // joined when the server stops
        if (routes) {
            serve_routes(playing);
            return;
        }
        for (const ConnectionScript& steps : script) {
            const int fd = ::accept(listeners[0], nullptr, nullptr);
            if (fd < 0) break;  // stopped
            start(playing, fd, &steps);
        }
        ::shutdown(listeners[0], SHUT_RDWR);  // a connection past the script is refused, not left
    }

    void serve_routes(std::vector<std::jthread>& playing) {
        std::array<pollfd, 2> waiting = {
            pollfd{.fd = listeners[0], .events = POLLIN, .revents = 0},
            pollfd{.fd = listeners[1], .events = POLLIN, .revents = 0}};
        while (playing.size() < max_routed_connections && !stopped()) {
            if (::poll(waiting.data(), waiting.size(), -1) < 0) continue;  // interrupted
            for (const pollfd& entry : waiting) {
                if (entry.revents == 0) continue;
                const int fd = ::accept(entry.fd, nullptr, nullptr);
                if (fd >= 0) start(playing, fd, nullptr);
            }
        }
        for (const int listener : listeners) ::shutdown(listener, SHUT_RDWR);
    }

    // Ends what still runs: the accept loop, holds, and connections a client left open.
    void stop() {
        {
            std::lock_guard lock(record_mutex);
            stopping = true;
            for (const int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
            record_changed.notify_all();
        }
        for (const int listener : listeners)
            if (listener >= 0) ::shutdown(listener, SHUT_RDWR);  // wakes a pending accept
    }
};

ScriptedServer::ScriptedServer(std::unique_ptr<Impl> impl, Transport transport)
    : impl_(std::move(impl)) {
    if (transport == Transport::tls) impl_->tls.emplace();
    impl_->listen();
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

namespace {

std::unique_ptr<ScriptedServer::Impl> scripted(std::vector<ConnectionScript> connections) {
    auto impl = std::make_unique<ScriptedServer::Impl>();
    impl->script = std::move(connections);
    return impl;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> connections, Transport transport)
    : ScriptedServer(scripted(std::move(connections)), transport) {}

ScriptedServer ScriptedServer::routed(Routes routes, Transport transport) {
    auto impl = std::make_unique<Impl>();
    impl->routes = std::move(routes);
    return ScriptedServer(std::move(impl), transport);
}

namespace {

std::vector<ConnectionScript> one_reply_each(const std::vector<std::string>& replies) {
    std::vector<ConnectionScript> script;
    for (const std::string& reply : replies) script.push_back({Step{Step::Kind::reply, reply}});
    return script;
}

}  // namespace

ScriptedServer::ScriptedServer(const std::vector<std::string>& replies, Transport transport)
    : ScriptedServer(one_reply_each(replies), transport) {}

ScriptedServer::~ScriptedServer() {
    impl_->stop();
    impl_->thread.join();
    for (const int listener : impl_->listeners)
        if (listener >= 0) ::close(listener);
}

std::string ScriptedServer::with_ports(std::string text) const {
    return impl_->with_ports(std::move(text));
}

std::size_t ScriptedServer::requests() const {
    std::lock_guard lock(impl_->record_mutex);
    return impl_->record.size();
}

std::vector<Received> ScriptedServer::received() const {
    std::lock_guard lock(impl_->record_mutex);
    return impl_->record;
}

std::size_t ScriptedServer::holds_to_bound() const {
    std::lock_guard lock(impl_->record_mutex);
    return impl_->held_to_bound;
}

std::size_t ScriptedServer::connections() const { return impl_->connections.load(); }

void ScriptedServer::send_unasked() {
    std::unique_lock lock(impl_->unasked_mutex);
    const std::size_t released = ++impl_->unasked_released;
    impl_->unasked_changed.notify_all();
    impl_->unasked_changed.wait_for(lock, std::chrono::seconds(io_limit_seconds),
                                    [&] { return impl_->unasked_sent >= released; });
}

std::string ScriptedServer::url(const std::string& path) const {
    const std::string scheme = impl_->tls ? "https" : "http";
    return scheme + "://127.0.0.1:" + std::to_string(impl_->ports[0]) + path;
}

}  // namespace vantora::testing
