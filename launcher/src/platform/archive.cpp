// Whole-archive extraction with libarchive, refusing every entry that would land outside the
// destination.
#include "platform/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/control_characters.hpp"
#include "platform/files.hpp"

namespace vantora::archive {

namespace fs = std::filesystem;

namespace {

using ReadHandle = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// libarchive's own refusals stay on; our own name checks come first because the entries are
// re-rooted under an absolute destination, where SECURE_NOABSOLUTEPATHS would refuse them all.
constexpr int extract_flags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

std::string archive_message(struct archive* handle, std::string_view fallback) {
    const char* message = archive_error_string(handle);
    return message ? std::string(message) : std::string(fallback);
}

// The disk writer's message with the system's reason after it: libarchive keeps the errno of a
// failed call apart from its own text ("Write failed").
std::string disk_message(struct archive* writer, std::string_view fallback) {
    std::string message = archive_message(writer, fallback);
    if (const int code = archive_errno(writer); code > 0)
        message += ": " + std::error_code(code, std::generic_category()).message();
    return message;
}

// Components of a relative name; both "/" and "\" separate them, as either may come from the
// tool that built the archive.
std::vector<std::string_view> components(std::string_view name) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (i > start) out.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool is_rooted(std::string_view name) {
    return !name.empty() &&
           (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

// A name that stays inside the destination: relative, no drive, no ".." component, no control
// character.
bool is_contained_name(std::string_view name) {
    if (is_rooted(name) || has_control_character(name)) return false;
    for (auto part : components(name))
        if (part == "..") return false;
    return true;
}

// The name an entry is written under: its components without the "." ones (libarchive would
// drop them anyway), joined by "/". Empty for the destination itself.
std::string written_name(std::string_view name) {
    std::string out;
    for (auto part : components(name)) {
        if (part == ".") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A symbolic link is kept only when it cannot resolve outside the destination, whatever links
// the archive makes before or after it: its name and target separate with "/" alone (a "\"
// reads differently on each platform), and its target is relative and climbs only at its
// start, every ".." before the first name and no more of them than folders above the link
// where it is written. No folder on the way to an entry is a link (SECURE_SYMLINKS), so the
// climb ends where the text says; the rest only descends, through folders and links that obey
// the same rule.
bool is_contained_link(std::string_view name, std::string_view written, std::string_view target) {
    if (target.empty() || is_rooted(target) || has_control_character(target)) return false;
    if (name.find('\\') != std::string_view::npos || target.find('\\') != std::string_view::npos)
        return false;
    auto depth = components(written).size() - 1;  // the folders above the link
    bool descended = false;
    for (auto part : components(target)) {
        if (part == ".") continue;
        if (part != "..") {
            descended = true;
            continue;
        }
        if (descended || depth == 0) return false;
        --depth;
    }
    return true;
}

// An entry at a reserved name, or below it as a folder.
bool takes_reserved_name(std::string_view written, std::span<const std::string> reserved) {
    return std::ranges::any_of(reserved, [&](const std::string& kept) {
        return written == kept || written.starts_with(kept + '/');
    });
}

// libarchive gives entry names in the thread's locale. In the C locale (the self-test, a
// session without LANG) a name flagged as UTF-8 comes out as nothing, and in another 8-bit
// locale it would be written in that locale's bytes. While one lives, the thread reads every
// name as UTF-8, which is what the names of the documents and of the files on disk are.
class Utf8Names {
  public:
    Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~Utf8Names() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

// A hard link to a symbolic link would be a copy of that link in another folder, where its
// target reads differently.
bool names_a_symlink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

Result<ReadHandle> open_reader(std::string_view bytes) {
    ReadHandle reader(archive_read_new(), &archive_read_free);
    if (!reader) return fail("lecture d'archive impossible : mémoire insuffisante");
    switch (detect(bytes)) {
        case Format::zip:
            archive_read_support_format_zip_seekable(reader.get());
            break;
        case Format::tar_gz:
            archive_read_support_filter_gzip(reader.get());
            archive_read_support_format_tar(reader.get());
            break;
        case Format::unknown:
            return fail("archive illisible : ni zip ni tar.gz");
    }
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("archive illisible : {}",
                    archive_message(reader.get(), "ouverture impossible"));
    return reader;
}

// The disk writer reports a write that failed (a full disk, an I/O error) or was cut at the
// entry's size as a mere warning, and at the end of the entry it pads the file to its size with
// zeros: every warning of a data write is therefore a failure here.
Result<void> copy_data(struct archive* reader, struct archive* writer, const std::string& name) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        // The reader reports a checksum that differs (a damaged entry) as a mere warning.
        if (status != ARCHIVE_OK)
            return fail("archive illisible : {} : {}", name,
                        archive_message(reader, "données endommagées"));
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return fail("écriture de {} impossible : {}", name,
                        disk_message(writer, "erreur d'écriture"));
    }
}

// Checks one entry and points it below `root` under the name it is written as; an error when
// it must be refused. `name` is the entry's name as the archive gives it.
Result<void> reroot_entry(struct archive_entry* entry, const fs::path& root,
                          const std::string& name, std::span<const std::string> reserved) {
    const auto refused = [&] {
        return fail("entrée d'archive refusée (hors du dossier) : {}", name);
    };
    const std::string written = written_name(name);
    // A name that comes to nothing is the destination itself, which no entry replaces.
    if (!is_contained_name(name) || written.empty()) return refused();
    if (takes_reserved_name(written, reserved))
        return fail("entrée d'archive refusée (nom réservé) : {}", name);
    archive_entry_set_pathname(entry, (root / written).c_str());

    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const std::string original = written_name(hardlink);
        if (!is_contained_name(hardlink) || original.empty()) return refused();
        // libarchive skips a hard link to itself with a mere warning, leaving no entry open for
        // its data.
        if (original == written)
            return fail("extraction de {} impossible : lien physique vers lui-même", name);
        const fs::path original_path = root / original;
        if (names_a_symlink(original_path)) return refused();
        archive_entry_set_hardlink(entry, original_path.c_str());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (!target || !is_contained_link(name, written, target)) return refused();
    }
    // Modes are kept, but never set-id or sticky bits from a downloaded archive.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    return {};
}

bool is_extractable_type(struct archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK ||
           archive_entry_hardlink(entry);
}

}  // namespace

Format detect(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
        bytes.starts_with(std::string_view("PK\x05\x06", 4)))
        return Format::zip;
    if (bytes.starts_with("\x1f\x8b")) return Format::tar_gz;
    return Format::unknown;
}

Result<void> extract_all(std::string_view bytes, const fs::path& destination,
                         std::span<const std::string> reserved) {
    const Utf8Names utf8_names;
    if (auto created = files::create_dirs(destination); !created) return created;
    std::error_code error;
    const fs::path root = fs::canonical(destination, error);
    if (error) return fail("dossier {} inaccessible : {}", destination.string(), error.message());

    auto reader = open_reader(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    WriteHandle writer(archive_write_disk_new(), &archive_write_free);
    if (!writer) return fail("écriture d'archive impossible : mémoire insuffisante");
    archive_write_disk_set_options(writer.get(), extract_flags);

    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            return fail("archive illisible : {}",
                        archive_message(reader->get(), "en-tête endommagé"));
        if (!is_extractable_type(entry)) continue;  // devices, fifos, sockets: nothing to unpack
        const char* raw_name = archive_entry_pathname(entry);
        if (!raw_name)
            return fail("entrée d'archive refusée (nom illisible) : {}",
                        archive_message(reader->get(), "nom absent"));
        const std::string name = raw_name;
        // "./" and the like: the destination itself, already there.
        if (archive_entry_filetype(entry) == AE_IFDIR && written_name(name).empty()) continue;
        if (auto rerooted = reroot_entry(entry, root, name, reserved); !rerooted) return rerooted;
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail("extraction de {} impossible : {}", name,
                        disk_message(writer.get(), "refusée"));
        if (auto copied = copy_data(reader->get(), writer.get(), name); !copied) return copied;
        // A warning here is about the metadata alone (a mode or time stamp the file system would
        // not take): the data is whole by then, so it does not stop the extraction.
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail("extraction de {} impossible : {}", name,
                        disk_message(writer.get(), "refusée"));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return fail("extraction impossible : {}", disk_message(writer.get(), "erreur d'écriture"));
    // The entries were judged by their names; what the folder became is checked as well.
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return fail("extraction impossible : {} n'est plus un dossier", root.string());
    return {};
}

}  // namespace vantora::archive
