// Zip entries by central-directory index. libarchive's seekable reader walks entries in
// local-header order, so the central directory is read here for names and order, and each entry
// is decoded by libarchive from a view of the file whose central directory holds that one
// record.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>

#include "platform/archive.hpp"

namespace vantora::archive {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t end64_locator_signature = 0x07064b50;
constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
// The end record without its comment, the zip64 locator, and a central record before its name,
// extra field and comment.
constexpr std::size_t end_size = 22;
constexpr std::size_t end64_locator_size = 20;
constexpr std::size_t central_fixed_size = 46;
// The end record's comment length is a 16-bit field, so the record can start at most this many
// bytes before the last place it could fit.
constexpr std::size_t max_comment = 0xFFFF;
// Bit 0 of a central record's general-purpose flags.
constexpr std::uint16_t encrypted_flag = 0x0001;

// Methods libarchive decodes: stored, Deflate, bzip2, LZMA, Zstandard, xz, PPMd.
constexpr std::array<std::uint16_t, 7> readable_methods{0, 8, 12, 14, 93, 95, 98};

// Reads `width` bytes at `at` as a little-endian number, starting from the last byte so each shift
// makes room for the next lower one: bytes 50 4b 05 06 give 0x06054b50. There is no bounds check
// here; each caller checks the range before reading.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(le(bytes, at, 2));
}
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(le(bytes, at, 4));
}
std::uint64_t le64(std::string_view bytes, std::size_t at) { return le(bytes, at, 8); }

// The inverse of le: appends the low `width` bytes, lowest first, so put_le(out, 1, 2) appends 01
// 00.
void put_le(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Where the central directory starts, how many bytes it spans, and how many records it declares.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

std::unexpected<Error> unreadable(std::string_view why) {
    return fail("archive zip illisible : {}", why);
}

// Searches backwards from the last place a 22-byte record fits, down to max_comment bytes further,
// so the match nearest the end wins. For a 100-byte file this means positions 78 down to 0.
std::optional<std::size_t> find_end_record(std::string_view bytes) {
    if (bytes.size() < end_size) return std::nullopt;
    const std::size_t last = bytes.size() - end_size;
    const std::size_t first = last > max_comment ? last - max_comment : 0;
    for (std::size_t at = last + 1; at-- > first;)
        if (le32(bytes, at) == end_signature) return at;
    return std::nullopt;
}

Result<Directory> read_directory_location(std::string_view bytes) {
    const auto end = find_end_record(bytes);
    if (!end) return unreadable("fin du répertoire central introuvable");
    // End-record fields: the total entry count at +10, the directory size at +12 and the directory
    // offset at +16.
    Directory directory{le32(bytes, *end + 16), le32(bytes, *end + 12), le16(bytes, *end + 10)};
    // A field at its all-ones maximum means the real value lives in the zip64 end record.
    const bool needs_zip64 =
        directory.count == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF;
    // The zip64 locator sits just before the end record, and its field at +8 gives the zip64 end
    // record's offset. Without a locator, the 32-bit values are kept.
    if (needs_zip64 && *end >= end64_locator_size &&
        le32(bytes, *end - end64_locator_size) == end64_locator_signature) {
        const std::uint64_t at = le64(bytes, *end - end64_locator_size + 8);
        if (at > bytes.size() || bytes.size() - at < 56 || le32(bytes, at) != end64_signature)
            return unreadable("fin de répertoire central zip64 endommagée");
        // Zip64 end-record fields: the count at +32, the size at +40 and the offset at +48.
        directory = {le64(bytes, at + 48), le64(bytes, at + 40), le64(bytes, at + 32)};
    }
    // The check is written as a subtraction so that offset + size cannot overflow.
    if (directory.offset > bytes.size() || directory.size > bytes.size() - directory.offset)
        return unreadable("répertoire central hors du fichier");
    // Each record takes at least 46 bytes, so a count larger than the directory can hold is
    // refused before open loops over it.
    if (directory.count > directory.size / central_fixed_size)
        return unreadable("répertoire central tronqué");
    return directory;
}

bool is_directory_name(std::string_view name) {
    return name.ends_with('/') || name.ends_with('\\');
}

// A view of several pieces as one seekable stream, handed to libarchive.
struct JoinedView {
    std::array<std::string_view, 3> parts;
    std::uint64_t position = 0;

    [[nodiscard]] std::uint64_t size() const {
        std::uint64_t total = 0;
        for (auto part : parts) total += part.size();
        return total;
    }
};

// Hands libarchive the rest of the part that holds `position` as one block, without copying, and
// moves past it, so a read never spans two parts and empty parts are skipped. Past the end it
// returns 0, which is end of data. For parts of 100, 60 and 22 bytes at position 130, it returns
// 30 bytes from the record's 30th byte and moves to 160.
la_ssize_t joined_read(struct archive*, void* data, const void** buffer) {
    auto& view = *static_cast<JoinedView*>(data);
    std::uint64_t start = 0;
    for (auto part : view.parts) {
        if (view.position < start + part.size()) {
            const auto within = static_cast<std::size_t>(view.position - start);
            *buffer = part.data() + within;
            const std::size_t available = part.size() - within;
            view.position += available;
            return static_cast<la_ssize_t>(available);
        }
        start += part.size();
    }
    return 0;
}

// SEEK_SET keeps base 0. The target is clamped to [0, size], so a seek outside the stream lands on
// its nearest end instead of failing. With a 182-byte stream, SEEK_END and -22 give 160, the start
// of the built end record.
la_int64_t joined_seek(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& view = *static_cast<JoinedView*>(data);
    const auto size = static_cast<la_int64_t>(view.size());
    la_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<la_int64_t>(view.position);
    else if (whence == SEEK_END)
        base = size;
    const la_int64_t target = std::clamp<la_int64_t>(base + offset, 0, size);
    view.position = static_cast<std::uint64_t>(target);
    return target;
}

// libarchive may have no message set, so the caller's own reason is used then.
std::string archive_message(struct archive* handle, std::string_view fallback) {
    const char* message = archive_error_string(handle);
    return message ? std::string(message) : std::string(fallback);
}

}  // namespace

// Walks `count` records from the directory's start. Each record is 46 fixed bytes plus the name,
// extra and comment lengths read at +28, +30 and +32. It keeps the name, the flags at +8, the
// method at +10 and a view of the whole record. entries_ and records_ grow together, so an index
// names the same entry in both.
Result<ZipReader> ZipReader::open(std::string_view bytes) {
    auto directory = read_directory_location(bytes);
    if (!directory) return std::unexpected(std::move(directory.error()));

    ZipReader reader;
    reader.bytes_ = bytes;
    reader.central_offset_ = directory->offset;
    const std::string_view central = bytes.substr(directory->offset, directory->size);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory->count; ++i) {
        // `at` never passes central.size() because each record length is checked, so this
        // subtraction cannot wrap.
        if (central.size() - at < central_fixed_size || le32(central, at) != central_signature)
            return unreadable("en-tête central endommagé");
        const std::size_t name_length = le16(central, at + 28);
        const std::size_t record_length =
            central_fixed_size + name_length + le16(central, at + 30) + le16(central, at + 32);
        if (central.size() - at < record_length) return unreadable("en-tête central tronqué");
        std::string name(central.substr(at + central_fixed_size, name_length));
        const bool directory_entry = is_directory_name(name);
        reader.entries_.push_back({std::move(name), directory_entry});
        reader.records_.push_back(
            {central.substr(at, record_length), le16(central, at + 8), le16(central, at + 10)});
        at += record_length;
    }
    return reader;
}

// Refuses what libarchive cannot decode before building anything. It then decodes from a stream
// whose directory holds only this record, so the first header libarchive returns belongs to this
// entry.
Result<EntryContent> ZipReader::read(std::size_t index) const {
    if (index >= records_.size()) return fail("entrée zip {} inexistante", index);
    const auto& record = records_[index];
    const std::string& name = entries_[index].name;
    if (record.flags & encrypted_flag) return fail("entrée zip chiffrée : {}", name);
    if (std::find(readable_methods.begin(), readable_methods.end(), record.method) ==
        readable_methods.end())
        return fail("méthode de compression zip {} non prise en charge : {}", record.method, name);
    // The built end record stores the offset in 4 bytes with no zip64 record, so an offset of
    // 0xFFFFFFFF or more is refused here.
    if (central_offset_ >= 0xFFFFFFFF) return fail("archive zip trop grande pour lire {}", name);

    // The local part of the file, this entry's central record, and an end record naming it alone.
    std::string end_record;
    // Layout: signature, two disk numbers, one entry on this disk and one in total, the record's
    // length as the directory size, and an offset equal to the first part's length, so the
    // directory is the record that follows it. The record's local-header offset still points into
    // that first part unchanged.
    put_le(end_record, end_signature, 4);
    put_le(end_record, 0, 4);  // this disk, the directory's disk
    put_le(end_record, 1, 2);
    put_le(end_record, 1, 2);
    put_le(end_record, record.raw.size(), 4);
    put_le(end_record, central_offset_, 4);
    put_le(end_record, 0, 2);  // no comment
    JoinedView view{
        {bytes_.substr(0, static_cast<std::size_t>(central_offset_)), record.raw, end_record}};

    // `view` and `end_record` are declared before `handle`, so they outlive it and stay valid for
    // every callback. archive_read_free runs on each return.
    std::unique_ptr<struct archive, decltype(&archive_read_free)> handle(archive_read_new(),
                                                                         &archive_read_free);
    if (!handle) return fail("lecture zip impossible : mémoire insuffisante");
    // The seekable zip reader seeks to the central directory, so it needs joined_seek as well as
    // joined_read.
    archive_read_support_format_zip_seekable(handle.get());
    archive_read_set_read_callback(handle.get(), joined_read);
    archive_read_set_seek_callback(handle.get(), joined_seek);
    archive_read_set_callback_data(handle.get(), &view);
    if (archive_read_open1(handle.get()) != ARCHIVE_OK)
        return fail("entrée zip illisible : {} : {}", name,
                    archive_message(handle.get(), "ouverture impossible"));
    struct archive_entry* entry = nullptr;
    // ARCHIVE_WARN is accepted; only worse statuses fail.
    if (archive_read_next_header(handle.get(), &entry) < ARCHIVE_WARN)
        return fail("entrée zip illisible : {} : {}", name,
                    archive_message(handle.get(), "en-tête endommagé"));
    // The local data can mark encryption that the central flags did not.
    if (archive_entry_is_data_encrypted(entry)) return fail("entrée zip chiffrée : {}", name);

    // Block by block: archive_read_data would drop the bytes of a call that ends in an error.
    EntryContent content;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(handle.get(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_OK) {
            content.read_error =
                Error(fmt::format("lecture de {} interrompue : {}", name,
                                  archive_message(handle.get(), "données endommagées")));
            break;
        }
        // A block can start beyond the bytes gathered so far. The gap is filled with zero bytes so
        // the block lands at its offset: with 4096 bytes held, a block at 8192 first grows the
        // content to 8192.
        if (offset > 0 && static_cast<std::uint64_t>(offset) > content.bytes.size())
            content.bytes.resize(static_cast<std::size_t>(offset), '\0');
        content.bytes.append(static_cast<const char*>(block), size);
    }
    return content;
}

// Returns a copy of the reader's list, since the reader goes out of scope here.
Result<std::vector<ZipEntry>> list_zip(std::string_view bytes) {
    auto reader = ZipReader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    return reader->entries();
}

// Takes the first exact byte-for-byte match, so a later entry with the same name is never read.
// Unlike ZipReader::read, a partial read is turned into an error here.
Result<std::string> read_zip_entry(std::string_view bytes, std::string_view name) {
    auto reader = ZipReader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const auto& entries = reader->entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const ZipEntry& entry) { return entry.name == name; });
    if (found == entries.end()) return fail("entrée zip introuvable : {}", name);
    auto content = reader->read(static_cast<std::size_t>(found - entries.begin()));
    if (!content) return std::unexpected(std::move(content.error()));
    if (content->read_error) return std::unexpected(std::move(*content->read_error));
    return std::move(content->bytes);
}

}  // namespace vantora::archive
