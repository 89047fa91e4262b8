// Archives held in memory: zip (stored, Deflate, bzip2, LZMA, xz, Zstandard) and tar.gz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vantora::archive {

enum class Format { zip, tar_gz, unknown };

// Tells the format by the content's first bytes.
[[nodiscard]] Format detect(std::string_view bytes);

// Unpacks the whole archive (zip or tar.gz, by content) into `destination`, keeping file modes
// (set-id and sticky bits dropped). Each entry is written under its name without "." and empty
// components. An entry whose name would leave the folder (root, drive, "..", a link that could
// lead outside, by itself or through other links) or would replace the folder itself is refused
// and fails the extraction; so does a write that fails or comes short (a full disk), with the
// system's reason. Names are read as UTF-8 whatever the locale; one that cannot be read is
// refused. An entry at one of the `reserved` names (relative to the destination), or below it,
// is refused too: the caller keeps that place for a file of its own. What was written before a
// failure stays. A folder entry naming the folder itself is skipped.
[[nodiscard]] Result<void> extract_all(std::string_view bytes,
                                       const std::filesystem::path& destination,
                                       std::span<const std::string> reserved = {});

// One entry of a zip file, in central-directory order. `name` is the stored name, byte for byte.
struct ZipEntry {
    std::string name;
    bool is_directory = false;  // the name ends with "/" or "\"
};

// An entry's content as far as it could be read.
struct EntryContent {
    std::string bytes;
    // Set when the data stopped early (damaged stream, bad checksum); `bytes` holds what came
    // before the failure.
    std::optional<Error> read_error;
};

// A zip file in memory, listed from its own central directory. The bytes are borrowed: they
// must outlive the reader.
class ZipReader {
  public:
    [[nodiscard]] static Result<ZipReader> open(std::string_view bytes);

    [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }
    // Reads the entry at `index` whole. Fails when the entry cannot be opened (an encrypted
    // entry, an unsupported compression method such as Deflate64, a damaged local header).
    [[nodiscard]] Result<EntryContent> read(std::size_t index) const;

  private:
    struct CentralRecord {
        std::string_view raw;  // the whole central-directory record
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
    };

    std::string_view bytes_;
    std::uint64_t central_offset_ = 0;  // where the local part of the file ends
    std::vector<ZipEntry> entries_;
    std::vector<CentralRecord> records_;
};

// Lists the entries of a zip file in central-directory order.
[[nodiscard]] Result<std::vector<ZipEntry>> list_zip(std::string_view bytes);
// Reads the first entry of that name whole; an entry that cannot be opened or read to its end
// (e.g. Deflate64) is an error.
[[nodiscard]] Result<std::string> read_zip_entry(std::string_view bytes, std::string_view name);

}  // namespace vantora::archive
