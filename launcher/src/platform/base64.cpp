/*
 * Encodes bytes as padded base64 with OpenSSL's EVP_EncodeBlock, writing into a string sized for
 * the output and then cut to the length it reports.
 */
#include "platform/base64.hpp"

#include <openssl/evp.h>

namespace vantora {

std::string base64_encode(std::span<const unsigned char> bytes) {
    // Each group of up to 3 input bytes gives 4 characters, so 5 bytes take (5 + 2) / 3 = 2
    // groups, or 8 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace vantora
