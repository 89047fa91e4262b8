// Owning handles of OpenSSL's TLS objects, for the test servers and the tests that make them.
#pragma once

#include <openssl/ssl.h>

#include <memory>

namespace vantora::testing {

struct TlsContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct TlsConnectionDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextDeleter>;
using TlsConnection = std::unique_ptr<SSL, TlsConnectionDeleter>;

}  // namespace vantora::testing
