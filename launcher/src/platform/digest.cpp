/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest and returns the digest as lower-case hex text.
 * digests_match compares two hex texts, folding only ASCII letters.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>

namespace vantora {

namespace {

std::string digest_hex(std::string_view bytes, const EVP_MD* algorithm) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; an empty result then never matches a digest.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    // Each byte gives two digits, high nibble first: 0x3c gives "3c", so a 32-byte SHA-256 digest
    // becomes 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return digest_hex(bytes, EVP_sha1()); }

std::string sha256_hex(std::string_view bytes) { return digest_hex(bytes, EVP_sha256()); }

// Texts of different lengths fail at once. Letters are folded only from A to Z, so "AB" matches
// "ab" and every other byte must be equal as it stands.
bool digests_match(std::string_view actual, std::string_view expected) {
    if (actual.size() != expected.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (lower(actual[i]) != lower(expected[i])) return false;
    }
    return true;
}

}  // namespace vantora
