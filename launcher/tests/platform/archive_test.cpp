/*
 * Tests archive reading and extraction. ZipReader, list_zip and read_zip_entry are checked over
 * zip bytes built in memory, detect over raw content, and extract_all over a sandbox folder. Many
 * tests pack the same entries as both tar.gz and zip through packed, extract them, then inspect
 * the disk with lstat-based helpers. The extraction tests pin down each refusal: names or link
 * targets leaving the destination, links that climb out through one another, dot names, self hard
 * links, reserved and unreadable names, bad checksums and full disks. In every case nothing
 * outside the destination may change.
 */
#include "platform/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <map>

#include "launch/archive_builder.hpp"
#include "platform/control_characters.hpp"
#include "support/read_back.hpp"
#include "support/sandbox.hpp"
#include "support/small_disk.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so gtest sets this environment up before any test runs.
const auto* const namespace_of_our_own =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateMountNamespace);

using testing::slurp;
using testing::launch::build_tar_gz;
using testing::launch::build_zip;
using testing::launch::TarItem;
using testing::launch::ZipItem;
using testing::launch::ZipMethod;

unsigned mode_of(const fs::path& path) {
    // lstat reads a symlink's own mode, not its target's. If it fails, info stays zeroed and 0 is
    // returned.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    return info.st_mode & 07777;
}

// Large enough that every method really compresses, varied enough to catch a wrong decoder.
std::string sample_content() {
    std::string text;
    // 7919 and 1000 share no factor, so the numbers cycle every 1000 lines. For example, i = 1
    // gives 919 and i = 2 gives 838.
    for (int i = 0; i < 2000; ++i)
        text += "ligne " + std::to_string(i * 7919 % 1000) + " du contenu\n";
    return text;
}

class ZipMethods : public ::testing::TestWithParam<ZipMethod> {};

TEST_P(ZipMethods, ReadAndExtractGiveTheOriginalBytes) {
    const std::string content = sample_content();
    const std::string zip =
        build_zip({{.name = "dir/file.txt", .content = content, .method = GetParam()}});

    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader) << reader.error().chain_text();
    auto read = reader->read(0);
    ASSERT_TRUE(read) << read.error().chain_text();
    // read_error false means the stored checksum matched the decoded bytes.
    EXPECT_FALSE(read->read_error);
    EXPECT_EQ(read->bytes, content);

    testing::Sandbox sandbox;
    ASSERT_TRUE(archive::extract_all(zip, sandbox.root() / "out"));
    EXPECT_EQ(slurp(sandbox.root() / "out" / "dir" / "file.txt"), content);
}

// One instance per method, each round-tripping through both the reader and extract_all.
INSTANTIATE_TEST_SUITE_P(Archive, ZipMethods,
                         ::testing::Values(ZipMethod::stored, ZipMethod::deflate, ZipMethod::bzip2,
                                           ZipMethod::lzma, ZipMethod::xz, ZipMethod::zstd));

TEST(ZipReader, ListsAndReadsInCentralDirectoryOrder) {
    const std::string zip =
        build_zip({{.name = "first", .content = "1"},
                   {.name = "second/", .content = ""},
                   {.name = "third", .content = "3", .method = ZipMethod::deflate}},
                  {2, 0, 1});
    auto entries = archive::list_zip(zip);
    ASSERT_TRUE(entries) << entries.error().chain_text();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "third");
    EXPECT_EQ((*entries)[1].name, "first");
    EXPECT_EQ((*entries)[2].name, "second/");
    EXPECT_FALSE((*entries)[0].is_directory);
    // A trailing slash makes an entry a directory.
    EXPECT_TRUE((*entries)[2].is_directory);

    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(0)->bytes, "3");
    EXPECT_EQ(reader->read(1)->bytes, "1");
    // read_zip_entry looks up by name rather than by index.
    EXPECT_EQ(archive::read_zip_entry(zip, "third").value(), "3");
}

TEST(ZipReader, DuplicateNamesAreReadByTheirOwnIndex) {
    // Two entries share a name; only the index tells them apart, and each keeps its own bytes.
    const std::string zip =
        build_zip({{.name = "x.dll", .content = "old"}, {.name = "x.dll", .content = "new"}});
    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(0)->bytes, "old");
    EXPECT_EQ(reader->read(1)->bytes, "new");
}

TEST(ZipReader, AnEntryThatCannotBeOpenedLeavesTheOthersReadable) {
    const std::string zip =
        build_zip({{.name = "deflate64", .content = "x", .method = ZipMethod::deflate64},
                   {.name = "secret", .content = "y", .encrypted = true},
                   {.name = "plain", .content = "z"}});
    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    // The deflate64 and encrypted entries fail only on their own index; open and the later entry
    // are unaffected.
    EXPECT_FALSE(reader->read(0));
    EXPECT_FALSE(reader->read(1));
    EXPECT_EQ(reader->read(2)->bytes, "z");
    EXPECT_FALSE(archive::read_zip_entry(zip, "deflate64"));
    // A name absent from the archive is also a failure.
    EXPECT_FALSE(archive::read_zip_entry(zip, "missing"));
}

TEST(ZipReader, ABadChecksumKeepsTheBytesReadWithTheError) {
    const std::string zip =
        build_zip({{.name = "lib.so", .content = "payload", .corrupt_crc = true}});
    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    auto read = reader->read(0);
    ASSERT_TRUE(read);
    // A checksum mismatch is reported in read_error beside the bytes, so the reader still yields
    // them. read_zip_entry by name turns the same case into a failure.
    EXPECT_TRUE(read->read_error);
    EXPECT_EQ(read->bytes, "payload");
    EXPECT_FALSE(archive::read_zip_entry(zip, "lib.so"));
}

TEST(ZipReader, RefusesWhatIsNotAZip) {
    const std::string zip =
        build_zip({{.name = "a", .content = "1"}, {.name = "b", .content = "2"}});
    const std::string cases[] = {
        "",
        "not a zip at all, only text",
        zip.substr(0, zip.size() - 30),  // end record cut off
        // The end record claims more entries than the directory holds.
        zip.substr(0, zip.size() - 14) + std::string("\x05\x00\x05\x00", 4) +
            zip.substr(zip.size() - 10),
    };
    // The byte size in the message tells which case failed.
    for (const auto& bytes : cases) EXPECT_FALSE(archive::ZipReader::open(bytes)) << bytes.size();
}

TEST(Detect, TellsTheFormatByContent) {
    EXPECT_EQ(archive::detect(build_zip({{.name = "a", .content = "1"}})), archive::Format::zip);
    // An archive with no entries is still detected as zip.
    EXPECT_EQ(archive::detect(build_zip({})), archive::Format::zip);
    EXPECT_EQ(archive::detect(build_tar_gz({{.name = "a", .content = "1"}})),
              archive::Format::tar_gz);
    EXPECT_EQ(archive::detect("<html>"), archive::Format::unknown);
    EXPECT_EQ(archive::detect(""), archive::Format::unknown);
}

TEST(ExtractAll, TarGzKeepsModesAndLinksInside) {
    testing::Sandbox sandbox;
    const fs::path out = sandbox.root() / "out";
    const std::string tar = build_tar_gz({
        {.name = "jdk/bin/", .mode = 0755, .type = TarItem::Type::folder},
        {.name = "jdk/bin/java", .content = "#!/bin/sh\n", .mode = 0755},
        {.name = "jdk/conf/secret", .content = "s", .mode = 0600},
        {.name = "jdk/bin/setuid", .content = "x", .mode = 04755},
        {.name = "jdk/legal/link",
         .mode = 0777,
         .type = TarItem::Type::symlink,
         .link = "../conf/secret"},
        {.name = "jdk/bin/java-again", .type = TarItem::Type::hardlink, .link = "jdk/bin/java"},
    });
    auto extracted = archive::extract_all(tar, out);
    ASSERT_TRUE(extracted) << extracted.error().chain_text();
    EXPECT_EQ(mode_of(out / "jdk/bin/java"), 0755u);
    EXPECT_EQ(mode_of(out / "jdk/conf/secret"), 0600u);
    // The setuid bit is dropped: 04755 lands as 0755.
    EXPECT_EQ(mode_of(out / "jdk/bin/setuid"), 0755u);
    EXPECT_TRUE(fs::is_symlink(out / "jdk/legal/link"));
    // Reading through the link reaches the file inside the destination; the link itself is kept as
    // a symlink.
    EXPECT_EQ(slurp(out / "jdk/legal/link"), "s");
    // The hard link lands with the content of the file it names.
    EXPECT_EQ(slurp(out / "jdk/bin/java-again"), "#!/bin/sh\n");
}

TEST(ExtractAll, ZipKeepsTheExecutableBit) {
    testing::Sandbox sandbox;
    const std::string zip = build_zip({{.name = "bin/java", .content = "x", .mode = 0755},
                                       {.name = "lib/data", .content = "y", .mode = 0644}});
    ASSERT_TRUE(archive::extract_all(zip, sandbox.root() / "out"));
    EXPECT_EQ(mode_of(sandbox.root() / "out/bin/java"), 0755u);
    EXPECT_EQ(mode_of(sandbox.root() / "out/lib/data"), 0644u);
}

TEST(ExtractAll, OverwritesWhatIsAlreadyThere) {
    testing::Sandbox sandbox;
    const fs::path out = sandbox.root() / "out";
    sandbox.write("out/keep", "kept");
    sandbox.write("out/bin/java", "old");
    ASSERT_TRUE(archive::extract_all(build_zip({{.name = "bin/java", .content = "new"}}), out));
    EXPECT_EQ(slurp(out / "bin/java"), "new");
    // Only the archive's own paths are replaced; "keep" is untouched.
    EXPECT_EQ(slurp(out / "keep"), "kept");
}

// Every name that would land outside the destination fails the whole extraction and writes
// nothing outside.
TEST(ExtractAll, RefusesEntriesLeavingTheDestination) {
    // A control character is never part of a name: the system would read "..\x01" as another
    // file than the one checked, and a line break or escape byte is no file name at all.
    const std::vector<std::string> names = {
        "../escape", "a/../../escape", "/tmp/vantora-escape", "a\\..\\..\\escape", "C:/escape",
        "..\\escape", "bin/escape\x01", "escape\n.txt", "escape\x7f",
        // C1 in UTF-8, which a UTF-8 terminal obeys like C0: the refusal must not retitle it.
        "escape\u009b", "x\u009d2;OWNED-BY-ARCHIVE\u009c/../escape"};
    // Each name gets a fresh sandbox with the destination two levels deep. "../escape" would land
    // in nest, "a/../../escape" there too, and "../../escape" at the sandbox root.
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        testing::Sandbox sandbox;
        const fs::path out = sandbox.root() / "nest" / "out";
        const std::string zip = build_zip({{.name = name, .content = "x"}});
        const std::string tar = build_tar_gz({{.name = name, .content = "x"}});
        for (const auto* bytes : {&zip, &tar}) {
            auto extracted = archive::extract_all(*bytes, out);
            ASSERT_FALSE(extracted);
            // The refusal must name the entry yet hold no control character, so the printed name
            // cannot act on a terminal.
            EXPECT_NE(extracted.error().outermost().find("escape"), std::string::npos);
            EXPECT_FALSE(has_control_character(extracted.error().outermost()));
        }
        EXPECT_FALSE(fs::exists(sandbox.root() / "nest" / "escape"));
        EXPECT_FALSE(fs::exists(sandbox.root() / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/vantora-escape"));
    }
}

TEST(ExtractAll, RefusesLinksPointingOutside) {
    // Link targets that climb out, are absolute, or hold a control character are each refused.
    const std::vector<TarItem> cases = {
        {.name = "link", .type = TarItem::Type::symlink, .link = "../outside"},
        {.name = "a/b/link", .type = TarItem::Type::symlink, .link = "../../../outside"},
        {.name = "link", .type = TarItem::Type::symlink, .link = "/etc/passwd"},
        {.name = "hard", .type = TarItem::Type::hardlink, .link = "../outside"},
        {.name = "link", .type = TarItem::Type::symlink, .link = "a\x01b"},
        {.name = "hard", .type = TarItem::Type::hardlink, .link = "a\nb"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name + " -> " + item.link);
        testing::Sandbox sandbox;
        sandbox.write("outside", "secret");
        EXPECT_FALSE(archive::extract_all(build_tar_gz({item}), sandbox.root() / "out"));
        std::error_code missing;
        // symlink_status checks the entry itself, even as a dangling link; the error code keeps a
        // missing path from throwing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.root() / "out" / item.name, missing)));
    }
}

// One entry, packed alike as a tar.gz and as a zip (a zip has no hard links).
struct Entry {
    enum class Kind { file, folder, symlink, hardlink };
    Kind kind = Kind::file;
    std::string name{};
    std::string data{};  // a file's content, a link's target
    unsigned mode = 0644;
};

struct Packed {
    const char* format;
    std::string bytes;
};

// Returns a tar.gz always, and a zip only when no hard link is present, so callers loop over one
// or two formats.
std::vector<Packed> packed(const std::vector<Entry>& entries) {
    std::vector<TarItem> tar;
    std::vector<ZipItem> zip;
    bool zippable = true;
    for (const auto& e : entries) {
        switch (e.kind) {
            case Entry::Kind::file:
                tar.push_back({.name = e.name, .content = e.data, .mode = e.mode});
                zip.push_back({.name = e.name, .content = e.data, .mode = e.mode});
                break;
            case Entry::Kind::folder:
                tar.push_back({.name = e.name, .mode = e.mode, .type = TarItem::Type::folder});
                zip.push_back({.name = e.name, .mode = e.mode, .folder = true});
                break;
            case Entry::Kind::symlink:
                tar.push_back(
                    {.name = e.name, .mode = 0777, .type = TarItem::Type::symlink, .link = e.data});
                // A zip symlink keeps its target as the entry's content, with mode 0777.
                zip.push_back({.name = e.name, .content = e.data, .mode = 0777, .symlink = true});
                break;
            case Entry::Kind::hardlink:
                tar.push_back({.name = e.name, .type = TarItem::Type::hardlink, .link = e.data});
                zippable = false;
                break;
        }
    }
    if (!zippable) return {{"tar.gz", build_tar_gz(tar)}};
    return {{"tar.gz", build_tar_gz(tar)}, {"zip", build_zip(zip)}};
}

struct Link {
    std::string name;
    std::string target;
};

std::vector<Packed> packed_links(const std::vector<Link>& links) {
    std::vector<Entry> entries;
    for (const auto& link : links)
        entries.push_back({.kind = Entry::Kind::symlink, .name = link.name, .data = link.target});
    return packed(entries);
}

// Where the link leads, followed through the links around it; a missing rest is taken as
// written.
fs::path resolved_link(const fs::path& link) {
    // The target is taken relative to the link's folder. For example, out/a/b/l with target
    // ../../x resolves to out/x. weakly_canonical follows any links on the way.
    return fs::weakly_canonical(link.parent_path() / fs::read_symlink(link));
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
    const fs::path base = fs::canonical(folder);
    // Compares whole components, so /s/out/x lies inside /s/out but /s/outside does not. A path
    // shorter than the base stops before base.end() and counts as outside.
    return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

// Every symbolic link below `folder` that leads outside it.
std::vector<fs::path> links_leading_outside(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    // With the error code, a missing folder yields an empty list instead of throwing.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_symlink() && !lies_inside(resolved_link(entry.path()), folder))
            out.push_back(entry.path());
    return out;
}

void expect_refused_leaving_no_way_out(const std::string& bytes) {
    testing::Sandbox sandbox;
    const fs::path out = sandbox.root() / "nest" / "out";
    EXPECT_FALSE(archive::extract_all(bytes, out));
    // A refused extraction may leave some entries written, but none may be a link leading out.
    EXPECT_EQ(links_leading_outside(out), std::vector<fs::path>{});
}

// A link's name is read before the entry is re-rooted below the destination, however long the
// destination's path.
TEST(ExtractAll, KeepsLinksThatStayInsideALongDestination) {
    const std::vector<Link> cases = {
        {"a/b/l", "../../x"},
        {"a/b/l", "../c/./x"},
        {"l", "x/y"},
    };
    for (const auto& link : cases) {
        for (const auto& [format, bytes] : packed_links({link})) {
            SCOPED_TRACE(link.name + " -> " + link.target + " in a " + format);
            testing::Sandbox sandbox;
            // Components of 120 and 60 characters make the destination path long, so a check that
            // joined it before reading the link would see a different text.
            const fs::path out = sandbox.root() / std::string(120, 'd') / "VantoraLauncher" /
                                 "apps" / std::string(60, 'i');
            auto extracted = archive::extract_all(bytes, out);
            ASSERT_TRUE(extracted) << extracted.error().chain_text();
            // The stored target stays exactly as written in the archive.
            EXPECT_EQ(fs::read_symlink(out / link.name), link.target);
            EXPECT_TRUE(links_leading_outside(out).empty());
        }
    }
}

// Links that each point inside by their own text, but climb out through one another, in
// either order of the archive.
TEST(ExtractAll, RefusesChainsOfLinksThatClimbOut) {
    // Each target looks inside on its own. In the third case, d/up resolves to out, so d/esc =
    // up/../.. is out/../.., the sandbox root.
    const std::vector<std::vector<Link>> cases = {
        {{"up", "."}, {"up2", "up/.."}, {"esc", "up2/.."}},
        {{"esc", "x/.."}, {"x", "."}},
        {{"d/up", ".."}, {"d/esc", "up/../.."}},
    };
    for (const auto& links : cases) {
        SCOPED_TRACE(links.back().name + " -> " + links.back().target);
        for (const auto& archive : packed_links(links))
            expect_refused_leaving_no_way_out(archive.bytes);
    }
}

// A "\" separates on one platform and not on the other, and a hard link to a link copies that
// link into another folder: either would read a target from a folder other than the one checked.
TEST(ExtractAll, RefusesLinksReadFromAnotherFolder) {
    using Type = TarItem::Type;
    // First case: "a\l" is one top-level name, where ../outside leads to nest/outside, though read
    // as a/l it would stay inside. Last case: the hard link copies d/up to the top, where ".." is
    // outside.
    const std::vector<std::vector<TarItem>> cases = {
        {{.name = "a\\l", .type = Type::symlink, .link = "../outside"}},
        {{.name = "d/.\\.", .type = Type::symlink, .link = ".."},
         {.name = "d/esc", .type = Type::symlink, .link = ".\\./.."}},
        {{.name = "d/up", .type = Type::symlink, .link = ".."},
         {.name = "copy", .type = Type::hardlink, .link = "d/up"}},
    };
    for (const auto& items : cases) {
        SCOPED_TRACE(items.back().name + " -> " + items.back().link);
        expect_refused_leaving_no_way_out(build_tar_gz(items));
    }
}

TEST(ExtractAll, RefusesWritingThroughALinkFromTheArchive) {
    testing::Sandbox sandbox;
    fs::create_directories(sandbox.root() / "elsewhere");
    // dir-link points inside, yet writing "dir-link/file" through it must still be refused.
    const std::string tar = build_tar_gz({
        {.name = "inside/", .type = TarItem::Type::folder},
        {.name = "dir-link", .type = TarItem::Type::symlink, .link = "inside"},
        {.name = "dir-link/file", .content = "x"},
    });
    EXPECT_FALSE(archive::extract_all(tar, sandbox.root() / "out"));
    EXPECT_FALSE(fs::exists(sandbox.root() / "out/inside/file"));
}

// What a path below `root` is, outside `destination`: kind, mode and content or target.
std::map<std::string, std::string> outside_of(const fs::path& root, const fs::path& destination) {
    // Records each path under root except the destination and its subtree, as octal mode plus kind
    // and content or target. Comparing two snapshots reveals any change outside.
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        if (path == destination) {
            // Skips descending into the destination; continue also leaves the destination itself
            // unrecorded.
            it.disable_recursion_pending();
            continue;
        }
        // is_symlink is tested first, because is_directory follows the link.
        const std::string what = it->is_symlink()     ? "link to " + fs::read_symlink(path).string()
                                 : it->is_directory() ? "folder"
                                                      : "file " + slurp(path);
        seen[path.string()] = fmt::format("{:o} {}", mode_of(path), what);
    }
    return seen;
}

// A destination between neighbours (a file beside it, another application's folder), and
// what an extraction into it must leave as it was.
class Neighbourhood {
  public:
    Neighbourhood() {
        fs::create_directories(out);
        sandbox.write("nest/x", "outside");
        sandbox.write("nest/neighbour/installed.json", R"({"version":"1.0"})");
        // The destination's mode is saved, so a folder entry naming the destination itself cannot
        // change it unnoticed.
        mode_ = mode_of(out);
        // The snapshot is taken after the neighbours exist, so expect_unharmed compares against
        // them.
        outside_ = outside_of(sandbox.root(), out);
    }

    // Still a real folder with its own mode, no link inside leads out, nothing outside changed.
    void expect_unharmed() const {
        // symlink_status fails this check if the destination was replaced by a link.
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(out)));
        EXPECT_EQ(mode_of(out), mode_);
        EXPECT_EQ(links_leading_outside(out), std::vector<fs::path>{});
        EXPECT_EQ(outside_of(sandbox.root(), out), outside_);
    }

    testing::Sandbox sandbox;
    const fs::path out = sandbox.root() / "nest" / "out";

  private:
    unsigned mode_ = 0;
    std::map<std::string, std::string> outside_;
};

using Kind = Entry::Kind;

struct DotCase {
    const char* title;
    std::vector<Entry> entries;
    std::string refused;  // the entry named in the refusal
};

class DotNames : public ::testing::TestWithParam<DotCase> {};

// An entry is written under its name without "." components: that is the name judged, and one
// that comes to nothing is the destination itself.
TEST_P(DotNames, AreJudgedByTheNameWritten) {
    for (const auto& [format, bytes] : packed(GetParam().entries)) {
        SCOPED_TRACE(format);
        Neighbourhood scene;
        auto extracted = archive::extract_all(bytes, scene.out);
        ASSERT_FALSE(extracted);
        // The outermost error is exactly the refusal, naming the entry as written in the archive,
        // dots included.
        EXPECT_EQ(extracted.error().outermost(),
                  "entrée d'archive refusée (hors du dossier) : " + GetParam().refused);
        scene.expect_unharmed();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExtractAll, DotNames,
    ::testing::Values(
        DotCase{"link_in_a_dot_folder", {{Kind::symlink, "l/.", "../x"}}, "l/."},
        DotCase{"link_below_two_dot_folders", {{Kind::symlink, "a/l/./.", "../../x"}}, "a/l/./."},
        DotCase{"dot_link_to_a_neighbour", {{Kind::symlink, ".", "neighbour"}}, "."},
        DotCase{"dot_slash_dot_link_to_a_neighbour", {{Kind::symlink, "./.", "neighbour"}}, "./."},
        DotCase{"file_named_dot", {{Kind::file, ".", "x"}}, "."},
        DotCase{"hard_link_named_dot", {{Kind::file, "f", "x"}, {Kind::hardlink, ".", "f"}}, "."},
        DotCase{"hard_link_to_the_destination", {{Kind::hardlink, "h", "./"}}, "h"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

struct KeptCase {
    const char* title;
    std::vector<Entry> entries;
    std::map<std::string, std::string> landed;  // path below the destination, content read
};

class KeptDotNames : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptDotNames, LandWithoutTheirDots) {
    for (const auto& [format, bytes] : packed(GetParam().entries)) {
        SCOPED_TRACE(format);
        Neighbourhood scene;
        auto extracted = archive::extract_all(bytes, scene.out);
        ASSERT_TRUE(extracted) << extracted.error().chain_text();
        for (const auto& [path, content] : GetParam().landed)
            EXPECT_EQ(slurp(scene.out / path), content) << path;
        scene.expect_unharmed();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExtractAll, KeptDotNames,
    ::testing::Values(KeptCase{"dot_folders_are_the_destination_itself",
                               {{Kind::folder, "./", "", 0700},
                                {Kind::folder, "./.", "", 0700},
                                {Kind::file, "f", "x"}},
                               {{"f", "x"}}},
                      KeptCase{
                          "java_runtime_legal_links",
                          {{Kind::file, "jre/legal/java.base/LICENSE", "licence"},
                           {Kind::symlink, "jre/legal/java.xml/LICENSE", "../java.base/LICENSE"}},
                          {{"jre/legal/java.xml/LICENSE", "licence"}}},
                      KeptCase{"link_to_a_sibling_folder",
                               {{Kind::file, "b/f", "x"}, {Kind::symlink, "a/l", "../b"}},
                               {{"a/l/f", "x"}}},
                      KeptCase{"dot_components_inside_names",
                               {{Kind::file, "./a/./b", "x"}, {Kind::symlink, "./a/./l", "b"}},
                               {{"a/b", "x"}, {"a/l", "x"}}}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// libarchive skips a hard link to itself without leaving room for its data.
TEST(ExtractAll, RefusesAHardLinkToItself) {
    using Type = TarItem::Type;
    // A hard link named a that points to a, carrying data.
    const TarItem with_data{.name = "a", .content = "data", .type = Type::hardlink, .link = "a"};
    const std::vector<std::pair<const char*, std::vector<TarItem>>> cases = {
        {"with data", {with_data}},
        // A folder's mode and time wait, in memory, for the end of the extraction.
        {"after a folder", {{.name = "d/", .mode = 0700, .type = Type::folder}, with_data}},
        {"named otherwise, after the file",
         {{.name = "a", .content = "x"},
          {.name = "a", .content = "data", .type = Type::hardlink, .link = "./a"}}},
        {"without data", {{.name = "a", .type = Type::hardlink, .link = "a"}}},
    };
    for (const auto& [title, items] : cases) {
        SCOPED_TRACE(title);
        Neighbourhood scene;
        auto extracted = archive::extract_all(build_tar_gz(items), scene.out);
        ASSERT_FALSE(extracted);
        // The whole chain text is compared, so nothing else wraps this refusal.
        EXPECT_EQ(extracted.error().chain_text(),
                  "extraction de a impossible : lien physique vers lui-même");
        // Only the third case starts with a file. That file keeps "x", showing the refused link
        // wrote nothing into it.
        if (items.front().type == Type::file) {
            EXPECT_EQ(slurp(scene.out / "a"), items.front().content);
        }
        scene.expect_unharmed();
    }
}

// Every write that fails or comes short fails the extraction with the system's reason, in
// either format.
TEST(ExtractAll, AFullDiskFailsWithTheSystemsReason) {
    // One mebibyte of room against a four mebibyte file. Repeated bytes compress small, so the
    // archive is small while its output overflows.
    constexpr std::uint64_t room = std::uint64_t{1} << 20;
    const std::string larger_than_the_disk(4 * room, 'm');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"tar.gz", build_tar_gz({{.name = "jre/bin/java", .content = "x"},
                                 {.name = "jre/lib/modules", .content = larger_than_the_disk}})},
        {"zip", build_zip({{.name = "jre/bin/java", .content = "x"},
                           {.name = "jre/lib/modules",
                            .content = larger_than_the_disk,
                            .method = ZipMethod::deflate}})},
    };
    for (const auto& [format, bytes] : cases) {
        SCOPED_TRACE(format);
        testing::Sandbox sandbox;
        testing::SmallDisk disk(sandbox.root() / "disk", room);
        // When the small disk cannot be mounted, the test is skipped with its reason rather than
        // failed.
        if (!disk.mounted()) GTEST_SKIP() << disk.problem();
        auto extracted = archive::extract_all(bytes, sandbox.root() / "disk/out");
        ASSERT_FALSE(extracted);
        const std::string message = extracted.error().chain_text();
        EXPECT_NE(message.find("jre/lib/modules"), std::string::npos) << message;
        // The message names the entry being written and carries the system's text for a full
        // device.
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    }
}

// The reader hands over an empty block for an empty entry that was compressed; that is no
// write, and not a failed one.
TEST(ExtractAll, WritesEmptyFiles) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"tar.gz", build_tar_gz({{.name = "empty"}, {.name = "after", .content = "x"}})}};
    for (const auto method :
         {ZipMethod::stored, ZipMethod::deflate, ZipMethod::bzip2, ZipMethod::xz, ZipMethod::zstd})
        cases.emplace_back("zip method " + std::to_string(static_cast<int>(method)),
                           build_zip({{.name = "empty", .method = method},
                                      {.name = "after", .content = "x", .method = method}}));
    for (const auto& [title, bytes] : cases) {
        SCOPED_TRACE(title);
        testing::Sandbox sandbox;
        const fs::path out = sandbox.root() / "out";
        auto extracted = archive::extract_all(bytes, out);
        ASSERT_TRUE(extracted) << extracted.error().chain_text();
        EXPECT_TRUE(fs::is_regular_file(out / "empty"));
        EXPECT_EQ(fs::file_size(out / "empty"), 0u);
        EXPECT_EQ(slurp(out / "after"), "x");
    }
}

TEST(ExtractAll, NamesTheProblemWithUnreadableBytes) {
    testing::Sandbox sandbox;
    const std::string tar = build_tar_gz({{.name = "a", .content = sample_content()}});
    // The second case is a tar.gz cut in half, so the stream ends before its data.
    const std::string cases[] = {"plain text", tar.substr(0, tar.size() / 2)};
    for (const auto& bytes : cases) {
        auto extracted = archive::extract_all(bytes, sandbox.root() / "out");
        ASSERT_FALSE(extracted);
        // Only that some outermost text exists is checked, not its wording.
        EXPECT_FALSE(extracted.error().outermost().empty());
    }
}

// The reader tells a damaged entry by its checksum only once the bytes are out: they are on disk
// by then, and the extraction must not count them as unpacked.
TEST(ExtractAll, AnEntryWhoseChecksumDiffersFailsTheExtraction) {
    testing::Sandbox sandbox;
    const std::string zip =
        build_zip({{.name = "lib.so", .content = "payload", .corrupt_crc = true},
                   {.name = "after", .content = "x"}});
    auto extracted = archive::extract_all(zip, sandbox.root() / "out");
    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().outermost().find("lib.so"), std::string::npos)
        << extracted.error().outermost();
    // The extraction stops at the damaged entry, so "after" is never written.
    EXPECT_FALSE(fs::exists(sandbox.root() / "out" / "after"));
}

// Tools mark a zip name as UTF-8 with a flag, and tar keeps it in a pax record; the self-test
// and a session without LANG run in the C locale, where such a name is no text to libarchive.
TEST(ExtractAll, Utf8NamesLandByteForByteInTheCLocale) {
    // setlocale with a null name only queries; the test relies on LC_CTYPE still being "C".
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    const std::string name = "données/é.txt";
    const std::string archives[] = {
        build_zip({{.name = name, .content = "x", .utf8_name = true}}),
        build_zip({{.name = name, .content = "x"}}),
        build_tar_gz({{.name = name, .content = "x"}}),
    };
    for (const auto& bytes : archives) {
        testing::Sandbox sandbox;
        auto extracted = archive::extract_all(bytes, sandbox.root() / "out");
        ASSERT_TRUE(extracted) << extracted.error().chain_text();
        // fs::path(name) keeps the name's bytes as they are, so this finds the file only if it
        // landed byte for byte.
        EXPECT_EQ(slurp(sandbox.root() / "out" / fs::path(name)), "x");
    }
}

TEST(ExtractAll, ANameFlaggedUtf8ThatIsNotIsRefusedAsUnreadable) {
    testing::Sandbox sandbox;
    const std::string zip =
        build_zip({{.name = "ok", .content = "x"},
                   {.name = "bad\xff\xfe.txt", .content = "x", .utf8_name = true}});
    auto extracted = archive::extract_all(zip, sandbox.root() / "out");
    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().outermost().find("nom illisible"), std::string::npos)
        << extracted.error().outermost();
}

// An entry may not take a name the caller keeps for itself, nor pass through it as a folder.
TEST(ExtractAll, RefusesReservedNames) {
    // The third argument lists names that may not appear at the top of the destination.
    const std::string reserved[] = {"installed.json"};
    const std::vector<std::string> names = {"installed.json", "./installed.json",
                                            "installed.json/x"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        testing::Sandbox sandbox;
        const fs::path out = sandbox.root() / "out";
        const std::string zip = build_zip({{.name = name, .content = "{}"}});
        const std::string tar = build_tar_gz({{.name = name, .content = "{}"}});
        for (const auto* bytes : {&zip, &tar}) {
            auto extracted = archive::extract_all(*bytes, out, reserved);
            ASSERT_FALSE(extracted);
            EXPECT_NE(extracted.error().outermost().find("nom réservé"), std::string::npos)
                << extracted.error().outermost();
            // The reserved file is not created by any refused case.
            EXPECT_FALSE(fs::exists(out / "installed.json"));
        }
    }
    testing::Sandbox sandbox;
    // The same name one level down is not reserved and is written.
    ASSERT_TRUE(archive::extract_all(build_zip({{.name = "sub/installed.json", .content = "{}"}}),
                                     sandbox.root() / "out", reserved));
    EXPECT_TRUE(fs::exists(sandbox.root() / "out" / "sub" / "installed.json"));
}

}  // namespace
}  // namespace vantora
