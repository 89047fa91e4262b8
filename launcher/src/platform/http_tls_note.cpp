/*
 * Keeps a note's SSL pointer and that connection's ex_data back pointer in step, so OpenSSL's free
 * callback can clear the pointer.
 */
#include "platform/http_tls_note.hpp"

namespace vantora::http::detail {

int TlsNote::slot() {
    static const int index =  // thread-safe static
        SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TlsNote::forget_when_freed);
    return index;
}

void TlsNote::forget_when_freed(void*, void* note, CRYPTO_EX_DATA*, int, long, void*) {
    if (note) static_cast<TlsNote*>(note)->ssl_ = nullptr;
}

void TlsNote::note(SSL* ssl) {
    forget();
    if (ssl && slot() >= 0 && SSL_set_ex_data(ssl, slot(), this) == 1) ssl_ = ssl;
}

void TlsNote::forget() {
    if (!ssl_) return;
    // Clears the back pointer first, so freeing the connection later no longer touches this note.
    SSL_set_ex_data(ssl_, slot(), nullptr);
    ssl_ = nullptr;
}

}  // namespace vantora::http::detail
