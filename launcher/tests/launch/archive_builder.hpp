// Archives built in the test, byte for byte: zip files with any compression method, names and
// central-directory order, and tar.gz files with modes and links, hard links carrying data
// included.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vantora::testing::launch {

enum class ZipMethod { stored, deflate, bzip2, lzma, xz, zstd, deflate64 };

struct ZipItem {
    std::string name{};
    std::string content{};
    ZipMethod method = ZipMethod::stored;
    unsigned mode = 0644;    // Unix mode kept in the external attributes
    bool symlink = false;    // a symbolic link whose target is `content`
    bool folder = false;     // a folder, whatever the name ends with
    bool encrypted = false;  // only the flag: the data is left as it is
    bool utf8_name = false;  // the name is flagged as UTF-8, as most tools write one
    bool corrupt_crc = false;
};

// A zip whose central directory lists the items in `central_order` (indices into `items`);
// empty means the order of the items, which is also the order of the local headers.
[[nodiscard]] std::string build_zip(const std::vector<ZipItem>& items,
                                    const std::vector<std::size_t>& central_order = {});

struct TarItem {
    enum class Type { file, folder, symlink, hardlink };
    std::string name{};
    std::string content{};
    unsigned mode = 0644;
    Type type = Type::file;
    std::string link{};  // target of a symlink or hardlink; a hardlink with content keeps it
};

[[nodiscard]] std::string build_tar_gz(const std::vector<TarItem>& items);

}  // namespace vantora::testing::launch
