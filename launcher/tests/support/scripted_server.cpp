#include "support/scripted_server.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/throwaway_ca.hpp"

namespace vantora::testing {

namespace {

// Bounds every read and write on a connection, so a client that stalls cannot hang a test.
constexpr long io_limit_seconds = 10;
// A request head longer than this is read no further; the reply goes out anyway.
constexpr std::size_t max_head_bytes = 64 * 1024;

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Context = std::unique_ptr<SSL_CTX, ContextDeleter>;
using Ssl = std::unique_ptr<SSL, SslDeleter>;

Context server_context(const CertificateFiles& certificates) {
    Context context(SSL_CTX_new(TLS_server_method()));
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

// Reads until the blank line that ends a request head, the peer's end, or the size bound;
// `read` fills a buffer and gives the bytes it read, 0 or less at the end. True when the head
// came whole.
template <typename Read>
bool read_head(const Read& read) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() >= max_head_bytes) return false;
        const auto got = read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Each answers one connection, counting its request head, if one came whole, before the reply.
void answer_tls(SSL_CTX* context, int fd, const std::string& reply,
                std::atomic<std::size_t>& requests) {
    Ssl ssl(SSL_new(context));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) return;
    if (read_head([&](char* buffer, int size) { return SSL_read(ssl.get(), buffer, size); }))
        ++requests;
    if (!reply.empty()) SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl.get());  // a clean end: the client sees the close, not a broken link
}

void answer_plain(int fd, const std::string& reply, std::atomic<std::size_t>& requests) {
    if (read_head([&](char* buffer, int size) { return ::recv(fd, buffer, size, 0); })) ++requests;
    for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t wrote = ::send(fd, reply.data() + sent, reply.size() - sent, 0);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
    }
    ::shutdown(fd, SHUT_WR);  // the end of the stream: the client sees the close
}

}  // namespace

struct ScriptedServer::Impl {
    struct Tls {
        TempFolder folder{"vantora-scripted-server"};
        CertificateFiles certificates = make_throwaway_certificates(folder.path());
        Context context = server_context(certificates);
        ScopedEnv ssl_cert_file{"SSL_CERT_FILE", certificates.ca_cert.string()};
    };
    std::optional<Tls> tls;  // none over plain TCP
    std::vector<std::string> replies;
    int listener = -1;
    int port = 0;
    std::atomic<std::size_t> requests{0};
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

    void serve() {
        // A client that hangs up early makes a write raise SIGPIPE; on this thread it stays
        // blocked and the write fails instead.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        for (const std::string& reply : replies) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;  // stopped
            limit_io(fd);
            if (tls)
                answer_tls(tls->context.get(), fd, reply, requests);
            else
                answer_plain(fd, reply, requests);
            ::close(fd);
        }
    }
};

ScriptedServer::ScriptedServer(std::vector<std::string> replies, Transport transport)
    : impl_(std::make_unique<Impl>()) {
    if (transport == Transport::tls) impl_->tls.emplace();
    impl_->replies = std::move(replies);
    impl_->listen();
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

ScriptedServer::~ScriptedServer() {
    ::shutdown(impl_->listener, SHUT_RDWR);  // wakes a pending accept
    impl_->thread.join();
    ::close(impl_->listener);
}

std::size_t ScriptedServer::requests() const { return impl_->requests.load(); }

std::string ScriptedServer::url(const std::string& path) const {
    const std::string scheme = impl_->tls ? "https" : "http";
    return scheme + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace vantora::testing
