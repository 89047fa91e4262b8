/*
 * Seals a token with AES-256-GCM through OpenSSL's EVP calls and writes it as the marker followed
 * by the base64 of nonce, ciphertext and tag; unprotect undoes these steps in reverse. Each seal
 * draws a fresh 12-byte nonce. The marker also enters the cipher as associated data, so opening
 * checks it together with the ciphertext.
 */
#include "platform/token_protection.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "platform/base64.hpp"

namespace vantora::token_protection {
namespace {

constexpr int nonce_bytes = 12;
constexpr int tag_bytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on every return path; a null context from a failed allocation
// is caught by the leading context check in each chain.
CipherContext new_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

// The marker is bound into the tag, so a sealed text cannot be passed off under another format.
bool add_associated_marker(EVP_CIPHER_CTX* context) {
    int ignored = 0;
    // A null output buffer makes this update take associated data instead of encrypting; in both
    // directions it comes after init and before the first data update.
    return EVP_CipherUpdate(context, nullptr, &ignored,
                            reinterpret_cast<const unsigned char*>(protected_marker.data()),
                            static_cast<int>(protected_marker.size())) == 1;
}

Result<std::vector<unsigned char>> base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return fail("jeton protégé mal encodé");
    // Every 4 characters give at most 3 bytes before the padding is removed: 24 characters reserve
    // 18.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (written < 0) return fail("jeton protégé mal encodé");
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with('='))
        padding = 1;
    // A 24-character text ending in "==" reports 18 bytes written, of which 16 are data.
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace

Result<Key> random_key() {
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return fail("source aléatoire indisponible");
    return key;
}

Result<std::string> protect(std::string_view token, const Key& key) {
    // Layout: the 12-byte nonce, then ciphertext as long as the token (GCM adds no padding), then
    // the 16-byte tag; a 10-byte token gives 38 bytes.
    std::vector<unsigned char> sealed(nonce_bytes + token.size() + tag_bytes);
    unsigned char* nonce = sealed.data();
    unsigned char* ciphertext = nonce + nonce_bytes;
    if (RAND_bytes(nonce, nonce_bytes) != 1) return fail("source aléatoire indisponible");

    CipherContext context = new_context();
    int written = 0;
    int finished = 0;
    // The && chain stops at the first failing step. The tag can only be read after the final call,
    // and it is written straight after the ciphertext, at offset token.size().
    const bool sealed_ok =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        add_associated_marker(context.get()) &&
        EVP_EncryptUpdate(context.get(), ciphertext, &written,
                          reinterpret_cast<const unsigned char*>(token.data()),
                          static_cast<int>(token.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finished) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_bytes,
                            ciphertext + token.size()) == 1;
    if (!sealed_ok) return fail("chiffrement du jeton impossible");
    return std::string(protected_marker) + base64_encode(sealed);
}

bool is_protected(std::string_view stored) { return stored.starts_with(protected_marker); }

Result<std::string> unprotect(std::string_view stored, const Key& key) {
    if (!is_protected(stored)) return fail("jeton non protégé");
    auto sealed = base64_decode(stored.substr(protected_marker.size()));
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    // Anything shorter than 28 bytes, nonce plus tag, cannot be a sealed token; an empty token
    // seals to exactly 28.
    if (sealed->size() < nonce_bytes + tag_bytes) return fail("jeton protégé tronqué");

    const unsigned char* nonce = sealed->data();
    const unsigned char* ciphertext = nonce + nonce_bytes;
    const std::size_t length = sealed->size() - nonce_bytes - tag_bytes;
    std::vector<unsigned char> tag(ciphertext + length, ciphertext + length + tag_bytes);
    std::string token(length, '\0');

    CipherContext context = new_context();
    int written = 0;
    int finished = 0;
    // The expected tag has to be set before the final call, since that is where GCM compares it; a
    // different key or altered bytes fail at that point.
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        add_associated_marker(context.get()) &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(token.data()), &written,
                          ciphertext, static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_bytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(token.data()) + written,
                            &finished) == 1;
    if (!opened) return fail("jeton protégé illisible (clé différente ou texte altéré)");
    return token;
}

}  // namespace vantora::token_protection
