/*
 * Draws bytes from OpenSSL's random generator, base64-encodes them, then rewrites the result into
 * the URL-safe alphabet with no padding.
 */
#include "platform/random_text.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include "platform/base64.hpp"

namespace vantora {

Result<std::string> random_url_token(std::size_t byte_count) {
    std::vector<unsigned char> bytes(byte_count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail("source aléatoire indisponible");
    std::string text = base64_encode(bytes);
    // Into base64's URL-safe alphabet, without the padding.
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    // Strips the trailing '=' padding: 16 bytes encode to 24 characters ending in "==", which
    // leaves 22.
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

}  // namespace vantora
