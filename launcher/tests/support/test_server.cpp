/*
 * Builds the loopback test servers. TestServer puts a throwaway CA, an HTTPS server, the shared
 * route table and a listener into one Impl, then writes an endpoints file and points two
 * environment variables at the CA and at that file. PlainServer does the same over plain HTTP,
 * with no certificates or variables. Routing and request records live in RouteTable, and every
 * route, count and received call forwards to it. Impl members are built in declaration order: the
 * folder exists before the certificates are written into it, and the certificates exist before the
 * server loads them.
 */
#include "support/test_server.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "platform/endpoints.hpp"
#include "support/scoped_env.hpp"
#include "support/serving.hpp"
#include "support/temp_folder.hpp"
#include "support/throwaway_ca.hpp"

namespace vantora::testing {

namespace fs = std::filesystem;

struct TestServer::Impl {
    TempFolder folder{"vantora-test-server"};
    CertificateFiles certificates = make_throwaway_certificates(folder.path());
    httplib::SSLServer server{certificates.server_cert.c_str(), certificates.server_key.c_str()};
    RouteTable routes;
    mutable std::mutex protocols_mutex;
    std::set<std::string> offered_protocols;
    std::optional<Listener> listener;  // declared after what it serves, so it stops first
    std::map<std::string, std::string> endpoints;
    // The file sits in the temporary folder, which is destroyed last, after the ScopedEnv members
    // declared below it.
    fs::path endpoints_file = folder.path() / "endpoints.json";
    std::optional<ScopedEnv> ssl_cert_file;
    std::optional<ScopedEnv> endpoints_variable;

    // This is valid only once the constructor has emplaced the listener; the port is the free one
    // the listener bound.
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(listener->port()); }

    void write_endpoints() const {
        const nlohmann::json document(endpoints);
        std::ofstream out(endpoints_file, std::ios::trunc);
        out << document.dump(2);
        out.close();
        // Checking the stream after close catches both a failed open and a failed flush, either of
        // which would leave a stale or empty file.
        if (!out) throw std::runtime_error("test server: cannot write " + endpoints_file.string());
    }

    // Notes the protocols a client offers (length-prefixed names) and picks none, so every
    // connection speaks HTTP/1.1 as before.
    static int record_offer(SSL*, const unsigned char**, unsigned char*, const unsigned char* in,
                            unsigned int in_length, void* user) {
        auto& impl = *static_cast<Impl*>(user);
        std::lock_guard lock(impl.protocols_mutex);
        // The offer is a run of entries, each a length byte followed by that many name bytes. For
        // example, bytes 2,'h','2',8,'http/1.1' (12 in all) put at on 0, then 3, then 12,
        // recording h2 and http/1.1.
        for (unsigned int at = 0; at < in_length; at += 1u + in[at]) {
            // A length byte that runs past the end of the buffer is clamped, so the copy stays
            // inside it.
            const unsigned int length = std::min<unsigned int>(in[at], in_length - at - 1);
            impl.offered_protocols.emplace(reinterpret_cast<const char*>(in + at + 1), length);
        }
        // SSL_TLSEXT_ERR_NOACK tells OpenSSL that no protocol was selected, and the handshake goes
        // on without ALPN.
        return SSL_TLSEXT_ERR_NOACK;
    }
};

TestServer::TestServer(Connections connections) : impl_(std::make_unique<Impl>()) {
    // Routes and the ALPN callback are set before the listener is emplaced, because the listener
    // starts serving on a thread of its own.
    impl_->routes.serve_on(impl_->server);
    // impl_.get() is the user pointer that record_offer casts back; it lives as long as the
    // server, which sits in the same Impl.
    SSL_CTX_set_alpn_select_cb(impl_->server.ssl_context(), &Impl::record_offer, impl_.get());
    impl_->listener.emplace(impl_->server, connections);
    // Each endpoint key first points at this server; base_url needs the listener, so this must
    // follow the line above.
    for (const auto key : endpoint_keys()) impl_->endpoints.emplace(key, impl_->base_url());
    impl_->write_endpoints();
    // The variables are set only after the file has been written, so anything reading
    // VANTORA_ENDPOINTS finds a complete file.
    impl_->ssl_cert_file.emplace("SSL_CERT_FILE", impl_->certificates.ca_cert.string());
    impl_->endpoints_variable.emplace("VANTORA_ENDPOINTS", impl_->endpoints_file.string());
}

TestServer::~TestServer() = default;

std::string TestServer::base_url() const { return impl_->base_url(); }

std::string TestServer::url(const std::string& path) const { return base_url() + path; }

void TestServer::route(const std::string& path, std::function<Reply(const Received&)> handler) {
    impl_->routes.route(path, std::move(handler));
}

void TestServer::route(const std::string& path, Reply reply) {
    // The reply is moved into the handler and returned unchanged for every request.
    impl_->routes.route(path, [reply = std::move(reply)](const Received&) { return reply; });
}

std::size_t TestServer::count(const std::string& path) const { return impl_->routes.count(path); }

std::vector<Received> TestServer::received(const std::string& path) const {
    return impl_->routes.received(path);
}

std::size_t TestServer::connection_count() const { return impl_->listener->connection_count(); }

std::set<std::string> TestServer::offered_protocols() const {
    std::lock_guard lock(impl_->protocols_mutex);
    return impl_->offered_protocols;
}

std::string TestServer::ca_file() const { return impl_->certificates.ca_cert.string(); }

void TestServer::set_endpoint(const std::string& key, const std::string& base) {
    // insert_or_assign also accepts a key that is not in endpoint_keys(); that key is then written
    // to the file too.
    impl_->endpoints.insert_or_assign(key, base);
    impl_->write_endpoints();
}

struct PlainServer::Impl {
    httplib::Server server;
    RouteTable routes;
    std::optional<Listener> listener;
};

PlainServer::PlainServer() : impl_(std::make_unique<Impl>()) {
    impl_->routes.serve_on(impl_->server);
    // The plain server always closes each connection after one request, so stopping never waits on
    // an idle client.
    impl_->listener.emplace(impl_->server, Connections::one_request_each);
}

PlainServer::~PlainServer() = default;

std::string PlainServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->listener->port()) + path;
}

void PlainServer::route(const std::string& path, std::function<Reply(const Received&)> handler) {
    impl_->routes.route(path, std::move(handler));
}

void PlainServer::route(const std::string& path, Reply reply) {
    route(path, [reply = std::move(reply)](const Received&) { return reply; });
}

// An empty path counts the requests for every path, as TestServer's count does by default.
std::size_t PlainServer::count() const { return impl_->routes.count(""); }

Reply reply(int status, std::string body, std::string content_type) {
    Reply out;
    out.status = status;
    out.body = std::move(body);
    out.content_type = std::move(content_type);
    return out;
}

}  // namespace vantora::testing
