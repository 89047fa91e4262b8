/*
 * Builds zip archives and gzip-compressed tar archives in memory from PackedFile lists through
 * libarchive, and writes small shell scripts for tests. pack_zip and pack_tar_gz both go through
 * pack, which streams libarchive's output into a std::string. pack_zip_without_modes then patches
 * the finished zip's central directory in place, so readers find no Unix mode for any entry.
 * stand_in_app returns script text that logs its working directory and can wait for a gate file.
 */
#include "apps/packing.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace vantora::testing::apps {

namespace {

using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using EntryHandle = std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)>;

void check(struct archive* handle, int status) {
    // Statuses below ARCHIVE_WARN throw with libarchive's message, or a fixed text if it has none;
    // warnings pass through unchanged.
    if (status < ARCHIVE_WARN) {
        const char* message = archive_error_string(handle);
        throw std::runtime_error(message ? message : "libarchive writer failed");
    }
}

int open_memory_sink(struct archive*, void*) { return ARCHIVE_OK; }

// Write callback that appends each block to the std::string given as client data and reports the
// full size as written.
la_ssize_t append_to_string(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

std::string pack(const std::vector<PackedFile>& files, bool zip) {
    WriteHandle writer(archive_write_new(), &archive_write_free);
    if (zip) {
        check(writer.get(), archive_write_set_format_zip(writer.get()));
    } else {
        check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
        check(writer.get(), archive_write_add_filter_gzip(writer.get()));
    }
    std::string out;
    check(writer.get(),
          archive_write_open(writer.get(), &out, open_memory_sink, append_to_string, nullptr));
    for (const auto& file : files) {
        EntryHandle entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), file.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(file.mode));
        // For a symlink, content holds the link target and no data follows. A regular file gets
        // its size set before the header so the data written after it matches.
        if (file.symlink) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), file.content.c_str());
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(file.content.size()));
        }
        check(writer.get(), archive_write_header(writer.get(), entry.get()));
        if (!file.symlink && !file.content.empty())
            archive_write_data(writer.get(), file.content.data(), file.content.size());
    }
    check(writer.get(), archive_write_close(writer.get()));
    return out;
}

// Rewrites every central-directory record of a small zip as made by MS-DOS, with plain DOS
// attributes: readers then know no Unix mode for any entry.
void drop_unix_modes(std::string& zip) {
    constexpr std::size_t central_fixed_size = 46;
    const auto le = [&zip](std::size_t at, std::size_t width) {
        std::size_t value = 0;
        for (std::size_t i = width; i-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(zip.at(at + i));
        return value;
    };
    // The writer pads its last block with zeros after the end record.
    const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("zip end record expected");
    // le reads little-endian bytes, e.g. 0x03 0x00 at width 2 gives 3. Offset 16 of the end record
    // holds the central directory's start, and offset 10 its total entry count.
    std::size_t at = le(end + 16, 4);
    for (std::size_t count = le(end + 10, 2); count > 0; --count) {
        if (le(at, 4) != 0x02014b50) throw std::runtime_error("zip central record expected");
        zip[at + 5] = 0;  // made by: MS-DOS
        const char archive_attribute[4] = {0x20, 0, 0, 0};
        // Offset 38 holds the 4-byte external attributes; writing 0x20, the DOS archive bit,
        // clears the high bytes where a Unix mode would sit.
        zip.replace(at + 38, 4, archive_attribute, 4);
        // Each record is 46 fixed bytes plus the file name, extra field and comment, whose lengths
        // are read at offsets 28, 30 and 32.
        at += central_fixed_size + le(at + 28, 2) + le(at + 30, 2) + le(at + 32, 2);
    }
}

}  // namespace

std::string pack_zip(const std::vector<PackedFile>& files) { return pack(files, true); }
std::string pack_tar_gz(const std::vector<PackedFile>& files) { return pack(files, false); }

std::string pack_zip_without_modes(const std::vector<PackedFile>& files) {
    std::string zip = pack_zip(files);
    drop_unix_modes(zip);
    return zip;
}

std::string stand_in_app(const std::filesystem::path& ran_log, const std::filesystem::path& gate) {
    // Each run of the script appends its working directory to ran_log.
    std::string script = "#!/bin/sh\npwd >> '" + ran_log.string() + "'\n";
    if (!gate.empty()) {
        // Polls for the gate file every 0.02 s, up to 500 times (about ten seconds), then exits
        // whether or not the file appeared.
        script += "i=0\nwhile [ ! -e '" + gate.string() +
                  "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n";
    }
    return script;
}

}  // namespace vantora::testing::apps
