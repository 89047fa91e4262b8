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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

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

// Reads until the blank line that ends a request head, the peer's end, or the size bound. True
// when the head came whole.
bool read_head(const Link& link) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() >= max_head_bytes) return false;
        const long got = link.read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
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
    int listener = -1;
    int port = 0;
    std::atomic<std::size_t> requests{0};
    std::atomic<std::size_t> connections{0};
    // Unasked steps the test let go, and those sent.
    std::mutex unasked_mutex;
    std::condition_variable unasked_changed;
    std::size_t unasked_released = 0;
    std::size_t unasked_sent = 0;
    std::thread thread;

    void listen() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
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

    std::string with_port(std::string bytes) const {
        constexpr std::string_view placeholder = "{port}";
        for (auto at = bytes.find(placeholder); at != std::string::npos;
             at = bytes.find(placeholder, at))
            bytes.replace(at, placeholder.size(), std::to_string(port));
        return bytes;
    }

    // A reply goes out even when no whole request head came before it.
    void play(const ConnectionScript& steps, const Link& link) {
        for (const Step& step : steps) {
            if (step.kind == Step::Kind::unasked) {
                send_unasked(link, with_port(step.bytes));
                continue;
            }
            if (step.kind == Step::Kind::reply && read_head(link)) ++requests;
            link.write(with_port(step.bytes));
        }
        link.end();
    }

    void answer(int fd, const ConnectionScript& steps) {
        if (!tls) {
            play(steps, Link{fd, nullptr});
            return;
        }
        TlsConnection ssl(SSL_new(tls->context.get()));
        if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1)
            play(steps, Link{fd, ssl.get()});
    }

    void serve() {
        // A client that hangs up early makes a write raise SIGPIPE; on this thread it stays
        // blocked and the write fails instead.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        std::vector<std::jthread> playing;  // joined when the server stops
        for (const ConnectionScript& steps : script) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) break;  // stopped
            ++connections;
            limit_io(fd);
            playing.emplace_back([this, fd, &steps] {
                answer(fd, steps);
                ::close(fd);
            });
        }
        ::shutdown(listener, SHUT_RDWR);  // a connection past the script is refused, not left
    }
};

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> connections, Transport transport)
    : impl_(std::make_unique<Impl>()) {
    if (transport == Transport::tls) impl_->tls.emplace();
    impl_->script = std::move(connections);
    impl_->listen();
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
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
    ::shutdown(impl_->listener, SHUT_RDWR);  // wakes a pending accept
    impl_->thread.join();
    ::close(impl_->listener);
}

std::size_t ScriptedServer::requests() const { return impl_->requests.load(); }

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
    return scheme + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace vantora::testing
