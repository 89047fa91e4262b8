/*
 * Serves the embedded page files. find_page_file maps a request path onto a table key, with
 * fallbacks. decompress inflates that entry's Brotli stream, and content_type_for picks a type
 * from the key's extension. The table is a span these functions only read, and an entry's bytes
 * stay compressed until decompress is called on it.
 */
#include "window/page_table.hpp"

#include <array>

#include <brotli/decode.h>

namespace vitrail {

namespace {

const EmbeddedFile* find_key(PageTable table, std::string_view key) {
    for (const auto& file : table)
        if (file.key == key) return &file;
    return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const EmbeddedFile* find_page_file(PageTable table, std::string_view path) {
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    // For "about" the keys tried are "/about", "/about.html" and "/about/index.html". Each is a
    // linear scan of the table, and the first match wins.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"})
        if (const auto* file = find_key(table, candidate)) return file;
    return find_key(table, "/index.html");
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::unexpected("brotli: out of memory");
    std::string out;
    std::array<std::uint8_t, 16384> buffer{};
    const std::uint8_t* next_in = file.brotli.data();
    std::size_t available_in = file.brotli.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass drains up to 16 KiB into the buffer. The loop stops on success, on error, or when
    // the decoder needs input that it no longer has.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    std::string failure;
    // A decoder error reports libbrotli's own message. Needing more input means the stream ended
    // early, and success with bytes still left over means trailing data.
    if (result == BROTLI_DECODER_RESULT_ERROR)
        failure = std::string("brotli: ") +
                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    else if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        failure = "brotli: truncated or trailing data in " + std::string(file.key);
    BrotliDecoderDestroyInstance(state);
    if (!failure.empty()) return std::unexpected(failure);
    return out;
}

std::string_view content_type_for(std::string_view key) {
    // The match is case-sensitive, so "/A.HTML" gets application/octet-stream.
    if (ends_with(key, ".html")) return "text/html; charset=utf-8";
    if (ends_with(key, ".js")) return "text/javascript; charset=utf-8";
    if (ends_with(key, ".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace vitrail
