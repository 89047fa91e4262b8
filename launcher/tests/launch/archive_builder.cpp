/*
 * Builds test archives byte by byte. build_zip writes local headers and data, then central records
 * in a chosen order, then the end record, with flags, CRC and file modes under each item's
 * control. build_tar_gz writes a pax-restricted tar through libarchive into a string, patches
 * entries that must be hard links carrying data, and gzips the result. Compressed payloads for
 * both come from filtered, which runs libarchive's raw format with one write filter, and check
 * turns any libarchive failure into an exception.
 */
#include "launch/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vantora::testing::launch {

namespace {

using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// Only statuses below ARCHIVE_WARN throw, so warnings pass.
void check(struct archive* handle, int status) {
    if (status < ARCHIVE_WARN) {
        const char* message = archive_error_string(handle);
        throw std::runtime_error(message ? message : "libarchive writer failed");
    }
}

// A bit-at-a-time CRC-32 in the form zip headers store. 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is folded in only for odd values.
std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends `width` bytes little-endian and drops higher bits: put(s, 0x1234, 2) appends 0x34, then
// 0x12.
void put(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One raw compressed stream of `data`, made by libarchive's write filters.
std::string filtered(std::string_view data, int (*add_filter)(struct archive*)) {
    WriteHandle writer(archive_write_new(), &archive_write_free);
    check(writer.get(), archive_write_set_format_raw(writer.get()));
    check(writer.get(), add_filter(writer.get()));
    // One byte per last block, so no padding follows the stream and `used` is its true length.
    check(writer.get(), archive_write_set_bytes_in_last_block(writer.get(), 1));
    std::string out(data.size() * 2 + 4096, '\0');
    std::size_t used = 0;
    check(writer.get(), archive_write_open_memory(writer.get(), out.data(), out.size(), &used));
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                               &archive_entry_free);
    archive_entry_set_pathname(entry.get(), "data");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    // Empty input writes no data, leaving only the filter's framing.
    if (!data.empty()) archive_write_data(writer.get(), data.data(), data.size());
    check(writer.get(), archive_write_close(writer.get()));
    out.resize(used);
    return out;
}

// Sink callbacks for build_tar_gz. Open does nothing, and each write appends the bytes to the
// std::string passed as client data and reports all of them as written.
int open_string_sink(struct archive*, void*) { return ARCHIVE_OK; }

la_ssize_t append_to_string(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

constexpr std::size_t tar_block = 512;

// Reads the ustar size field, 12 octal digits at byte 124; stoul stops at the first NUL or space
// after the digits.
std::size_t tar_size_field(std::string_view header) {
    return std::stoul(std::string(header.substr(124, 12)), nullptr, 8);
}

// The file entry whose pax header starts at `offset` becomes a hard link to `target` that keeps
// its data: its type and link name change, and its checksum is made again.
void turn_into_hard_link(std::string& tar, std::size_t offset, const std::string& target) {
    // The typeflag at byte 156 must be 'x', the pax extended header that the large uid forces.
    if (tar.at(offset + 156) != 'x') throw std::logic_error("pax header expected");
    const std::size_t pax_data = tar_size_field(std::string_view(tar).substr(offset, tar_block));
    // The file header follows the pax header block and its data, rounded up to 512: with 30 bytes
    // of pax data, at is offset + 1024.
    const std::size_t at = offset + tar_block + (pax_data + tar_block - 1) / tar_block * tar_block;
    // A link name of 100 bytes or more would not fit the 100-byte ustar link name field.
    if (tar.at(at + 156) != '0' || target.size() >= 100) throw std::logic_error("tar file entry");
    // Typeflag '1' makes the entry a hard link, while its size and data stay, so readers see a
    // link that has content.
    tar[at + 156] = '1';
    tar.replace(at + 157, target.size(), target);
    // The checksum is computed with its own 8 bytes counted as spaces.
    tar.replace(at + 148, 8, 8, ' ');
    unsigned sum = 0;
    for (std::size_t i = 0; i < tar_block; ++i) sum += static_cast<unsigned char>(tar[at + i]);
    // Writes six octal digits, lowest at byte 153, then a NUL at 154, leaving the space at 155: a
    // sum of 0o4567 becomes "004567".
    for (std::size_t i = 6; i-- > 0; sum >>= 3)
        tar[at + 148 + i] = static_cast<char>('0' + (sum & 7));
    tar[at + 154] = '\0';
}

struct Encoded {
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::string data;
};

// Maps each method to its zip method number and stored data: 0 stored, 8 Deflate, 12 bzip2, 14
// LZMA, 95 xz and 93 zstd, the compressed ones made by filtered.
Encoded encode(const ZipItem& item) {
    switch (item.method) {
        case ZipMethod::stored:
            return {0, 0, item.content};
        case ZipMethod::deflate: {
            // A gzip member without name or extras: 10 header bytes, raw Deflate, 8 trailer bytes.
            const std::string gz = filtered(item.content, archive_write_add_filter_gzip);
            return {8, 0, gz.substr(10, gz.size() - 18)};
        }
        case ZipMethod::bzip2:
            return {12, 0, filtered(item.content, archive_write_add_filter_bzip2)};
        case ZipMethod::lzma: {
            // .lzma: 5 property bytes, 8 size bytes, the stream; zip wants a version, the
            // property size and the properties before the stream, with the end marker flag.
            const std::string alone = filtered(item.content, archive_write_add_filter_lzma);
            return {14, 0x0002,
                    std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13)};
        }
        case ZipMethod::xz:
            return {95, 0, filtered(item.content, archive_write_add_filter_xz)};
        case ZipMethod::zstd:
            return {93, 0, filtered(item.content, archive_write_add_filter_zstd)};
        case ZipMethod::deflate64:
            return {9, 0, item.content};
    }
    throw std::logic_error("zip method");
}

}  // namespace

std::string build_zip(const std::vector<ZipItem>& items,
                      const std::vector<std::size_t>& central_order) {
    std::string local;
    std::vector<std::string> central_records;
    for (const auto& item : items) {
        Encoded encoded = encode(item);
        // Bit 0 only marks the entry as encrypted, leaving the data as encoded. Bit 11 marks the
        // name as UTF-8.
        if (item.encrypted) encoded.flags |= 0x0001;
        if (item.utf8_name) encoded.flags |= 0x0800;
        std::uint32_t crc = crc32(item.content);
        // Inverting every bit makes the stored CRC differ from the content's.
        if (item.corrupt_crc) crc ^= 0xFFFFFFFFu;
        // This entry's local header offset, written into the central record below.
        const std::size_t offset = local.size();

        std::string header;
        put(header, 0x04034b50, 4);
        put(header, 63, 2);  // version needed
        put(header, encoded.flags, 2);
        put(header, encoded.method, 2);
        put(header, 0, 4);  // time, date
        put(header, crc, 4);
        put(header, encoded.data.size(), 4);
        put(header, item.content.size(), 4);
        put(header, item.name.size(), 2);
        put(header, 0, 2);
        local += header + item.name + encoded.data;

        std::string record;
        put(record, 0x02014b50, 4);
        put(record, (3u << 8) | 63u, 2);  // made by Unix
        put(record, 63, 2);
        put(record, encoded.flags, 2);
        put(record, encoded.method, 2);
        put(record, 0, 4);
        put(record, crc, 4);
        put(record, encoded.data.size(), 4);
        put(record, item.content.size(), 4);
        put(record, item.name.size(), 2);
        put(record, 0, 2);  // extra
        put(record, 0, 2);  // comment
        put(record, 0, 2);  // disk
        put(record, 0, 2);  // internal attributes
        // The Unix file type for the upper half of the external attributes: a symlink, a folder
        // when flagged or when the name ends in '/', else a regular file, combined with item.mode.
        const unsigned type = item.symlink                              ? 0120000u
                              : item.folder || item.name.ends_with('/') ? 0040000u
                                                                        : 0100000u;
        put(record, static_cast<std::uint64_t>(type | item.mode) << 16, 4);
        put(record, offset, 4);
        central_records.push_back(record + item.name);
    }
    // central_order lists item indices for the central directory, and an empty list means item
    // order. Indices may repeat or be left out, so the directory can disagree with the local
    // entries; an index past the end throws from at().
    std::vector<std::size_t> order = central_order;
    if (order.empty()) {
        order.resize(items.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
    }
    std::string central;
    for (std::size_t index : order) central += central_records.at(index);

    std::string end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    // Gives the entry count on this disk and in total, both taken from `order`, then the directory
    // size and its offset, which is where the local part ends.
    put(end, order.size(), 2);
    put(end, order.size(), 2);
    put(end, central.size(), 4);
    put(end, local.size(), 4);
    put(end, 0, 2);
    return local + central + end;
}

std::string build_tar_gz(const std::vector<TarItem>& items) {
    WriteHandle writer(archive_write_new(), &archive_write_free);
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
    // Unblocked, so that each header lands in `tar` as it is written, where it can be found.
    check(writer.get(), archive_write_set_bytes_per_block(writer.get(), 0));
    std::string tar;
    check(writer.get(),
          archive_write_open(writer.get(), &tar, open_string_sink, append_to_string, nullptr));
    // Holds each patched entry's starting offset in `tar` with its link target, both used after
    // close.
    std::vector<std::pair<std::size_t, std::string>> hard_links_with_data;  // offset, target
    for (const auto& item : items) {
        std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode));
        // A hard link with empty content is written as a plain link without data.
        const bool has_data = item.type == TarItem::Type::file ||
                              (item.type == TarItem::Type::hardlink && !item.content.empty());
        switch (item.type) {
            case TarItem::Type::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                break;
            case TarItem::Type::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarItem::Type::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), item.link.c_str());
                break;
            case TarItem::Type::hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                if (has_data) {
                    // The writer drops a hard link's data: it is written as a file and turned
                    // into a link below. A uid beyond the ustar field adds the pax header that
                    // makes readers keep a hard link's data.
                    archive_entry_set_uid(entry.get(), 077777777);
                    // Recorded before the header is written, tar.size() is where this entry's pax
                    // header starts.
                    hard_links_with_data.emplace_back(tar.size(), item.link);
                } else {
                    archive_entry_set_hardlink(entry.get(), item.link.c_str());
                }
                break;
        }
        if (has_data)
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        check(writer.get(), archive_write_header(writer.get(), entry.get()));
        if (has_data && !item.content.empty())
            archive_write_data(writer.get(), item.content.data(), item.content.size());
        check(writer.get(), archive_write_finish_entry(writer.get()));  // the padding, too
    }
    // The patching runs only after close, once every entry and the end blocks are in `tar`.
    check(writer.get(), archive_write_close(writer.get()));
    for (const auto& [offset, target] : hard_links_with_data)
        turn_into_hard_link(tar, offset, target);
    // The whole tar is gzipped in one go by filtered.
    return filtered(tar, archive_write_add_filter_gzip);
}

}  // namespace vantora::testing::launch
