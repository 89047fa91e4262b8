#include "platform/http_tls_note.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>

#include "support/tls_handles.hpp"

namespace vantora::http::detail {
namespace {

using testing::TlsConnection;
using testing::TlsContext;

class TlsNoteTest : public ::testing::Test {
  protected:
    TlsConnection connection() { return TlsConnection(SSL_new(context.get())); }

    TlsContext context{SSL_CTX_new(TLS_client_method())};
};

// A connection that OpenSSL frees while it is noted is never looked at again.
TEST_F(TlsNoteTest, ForgetsAConnectionFreedWhileNoted) {
    TlsConnection ssl = connection();
    TlsNote note;
    note.note(ssl.get());
    EXPECT_EQ(note.connection(), ssl.get());
    ssl.reset();
    EXPECT_EQ(note.connection(), nullptr);
}

// A note that ended, or moved on to another connection, is not reached when the connection it
// named is freed later (AddressSanitizer sees a write into a note that is gone).
TEST_F(TlsNoteTest, AConnectionFreedLaterLeavesNotesThatLetItGoAlone) {
    TlsConnection first = connection();
    auto ended = std::make_unique<TlsNote>();
    ended->note(first.get());
    ended.reset();
    first.reset();

    TlsConnection earlier = connection();
    TlsConnection later = connection();
    TlsNote moved_on;
    moved_on.note(earlier.get());
    moved_on.note(later.get());
    earlier.reset();
    EXPECT_EQ(moved_on.connection(), later.get());
}

}  // namespace
}  // namespace vantora::http::detail
