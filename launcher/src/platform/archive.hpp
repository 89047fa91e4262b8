// Archives held in memory: zip (stored, Deflate, bzip2, LZMA, xz, Zstandard) and tar.gz.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vantora::archive {

enum class Format { zip, tar_gz, unknown };

// Tells the format by the content's first bytes.
[[nodiscard]] Format detect(std::string_view bytes);

// Unpacks the whole archive (zip or tar.gz, by content) into `destination`, keeping file modes.
// An entry whose name would leave the folder (root, drive, "..", a link pointing outside) is
// refused and fails the extraction.
[[nodiscard]] Result<void> extract_all(std::string_view bytes, const std::filesystem::path& destination);

// One entry of a zip file, in central-directory order.
struct ZipEntry {
    std::string name;
    bool is_directory = false;
};

// Lists the entries of a zip file in central-directory order.
[[nodiscard]] Result<std::vector<ZipEntry>> list_zip(std::string_view bytes);
// Reads one entry's content by name; an unreadable entry (e.g. Deflate64) is an error.
[[nodiscard]] Result<std::string> read_zip_entry(std::string_view bytes, std::string_view name);

}  // namespace vantora::archive
