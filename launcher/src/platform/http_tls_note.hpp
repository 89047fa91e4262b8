// The OpenSSL connection that carried an answer, noted while the transfer runs and looked at once
// it has ended. libcurl may free that connection before then (an answer that closed it), so the
// note forgets it when OpenSSL frees it: it is never a pointer past its connection's life.
#pragma once

#include <openssl/ssl.h>

namespace vantora::http::detail {

class TlsNote {
  public:
    TlsNote() = default;
    ~TlsNote() { forget(); }
    TlsNote(const TlsNote&) = delete;
    TlsNote& operator=(const TlsNote&) = delete;

    // Notes this connection instead of any noted before; null notes none.
    void note(SSL* ssl);
    void forget();
    // The noted connection, or null when none was noted or it has been freed since.
    [[nodiscard]] SSL* connection() const { return ssl_; }

  private:
    // The ex_data slot of a connection that points back at its note; -1 when OpenSSL has none
    // to give, and then nothing is ever noted.
    static int slot();
    // OpenSSL calls this for every connection it frees, with the note its slot holds, or null.
    static void forget_when_freed(void* connection, void* note, CRYPTO_EX_DATA* data, int slot,
                                  long argument, void* pointer);

    SSL* ssl_ = nullptr;
};

}  // namespace vantora::http::detail
