#include "platform/http_tls_note.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>

namespace vantora::http::detail {
namespace {

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Context = std::unique_ptr<SSL_CTX, ContextDeleter>;
using Ssl = std::unique_ptr<SSL, SslDeleter>;

class TlsNoteTest : public ::testing::Test {
  protected:
    Ssl connection() { return Ssl(SSL_new(context.get())); }

    Context context{SSL_CTX_new(TLS_client_method())};
};

// A connection that OpenSSL frees while it is noted is never looked at again.
TEST_F(TlsNoteTest, ForgetsAConnectionFreedWhileNoted) {
    Ssl ssl = connection();
    TlsNote note;
    note.note(ssl.get());
    EXPECT_EQ(note.connection(), ssl.get());
    ssl.reset();
    EXPECT_EQ(note.connection(), nullptr);
}

// A note that ended, or moved on to another connection, is not reached when the connection it
// named is freed later (AddressSanitizer sees a write into a note that is gone).
TEST_F(TlsNoteTest, AConnectionFreedLaterLeavesNotesThatLetItGoAlone) {
    Ssl first = connection();
    auto ended = std::make_unique<TlsNote>();
    ended->note(first.get());
    ended.reset();
    first.reset();

    Ssl earlier = connection();
    Ssl later = connection();
    TlsNote moved_on;
    moved_on.note(earlier.get());
    moved_on.note(later.get());
    earlier.reset();
    EXPECT_EQ(moved_on.connection(), later.get());
}

}  // namespace
}  // namespace vantora::http::detail
