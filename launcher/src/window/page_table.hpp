// The page's files, built into the program as Brotli streams and keyed by path ("/index.html").
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vitrail {

struct EmbeddedFile {
    std::string_view key;                    // path below the page folder, with a leading "/"
    std::span<const unsigned char> brotli;   // one Brotli stream
};

using PageTable = std::span<const EmbeddedFile>;

// The file that answers a request for `path`: the key itself (a leading "/" added when missing),
// else key + ".html", else key + "/index.html", else "/index.html". Null only when the table
// has none of these.
[[nodiscard]] const EmbeddedFile* find_page_file(PageTable table, std::string_view path);

// The whole file, decompressed.
[[nodiscard]] std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

// The content type that the key's extension names.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

}  // namespace vitrail
