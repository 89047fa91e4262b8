#include "platform/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "launch/archive_builder.hpp"
#include "support/read_back.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::launch::build_tar_gz;
using testing::launch::build_zip;
using testing::launch::TarItem;
using testing::launch::ZipItem;
using testing::launch::ZipMethod;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Large enough that every method really compresses, varied enough to catch a wrong decoder.
std::string sample_content() {
    std::string text;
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
    EXPECT_FALSE(read->read_error);
    EXPECT_EQ(read->bytes, content);

    testing::Sandbox sandbox;
    ASSERT_TRUE(archive::extract_all(zip, sandbox.root() / "out"));
    EXPECT_EQ(slurp(sandbox.root() / "out" / "dir" / "file.txt"), content);
}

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
    EXPECT_TRUE((*entries)[2].is_directory);

    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(0)->bytes, "3");
    EXPECT_EQ(reader->read(1)->bytes, "1");
    EXPECT_EQ(archive::read_zip_entry(zip, "third").value(), "3");
}

TEST(ZipReader, DuplicateNamesAreReadByTheirOwnIndex) {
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
    EXPECT_FALSE(reader->read(0));
    EXPECT_FALSE(reader->read(1));
    EXPECT_EQ(reader->read(2)->bytes, "z");
    EXPECT_FALSE(archive::read_zip_entry(zip, "deflate64"));
    EXPECT_FALSE(archive::read_zip_entry(zip, "missing"));
}

TEST(ZipReader, ABadChecksumKeepsTheBytesReadWithTheError) {
    const std::string zip =
        build_zip({{.name = "lib.so", .content = "payload", .corrupt_crc = true}});
    auto reader = archive::ZipReader::open(zip);
    ASSERT_TRUE(reader);
    auto read = reader->read(0);
    ASSERT_TRUE(read);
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
    for (const auto& bytes : cases) EXPECT_FALSE(archive::ZipReader::open(bytes)) << bytes.size();
}

TEST(Detect, TellsTheFormatByContent) {
    EXPECT_EQ(archive::detect(build_zip({{.name = "a", .content = "1"}})), archive::Format::zip);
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
    EXPECT_EQ(mode_of(out / "jdk/bin/setuid"), 0755u);
    EXPECT_TRUE(fs::is_symlink(out / "jdk/legal/link"));
    EXPECT_EQ(slurp(out / "jdk/legal/link"), "s");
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
    EXPECT_EQ(slurp(out / "keep"), "kept");
}

// Every name that would land outside the destination fails the whole extraction and writes
// nothing outside.
TEST(ExtractAll, RefusesEntriesLeavingTheDestination) {
    // A control character is never part of a name: the system would read "..\x01" as another
    // file than the one checked, and a line break or escape byte is no file name at all.
    const std::vector<std::string> names = {
        "../escape",  "a/../../escape", "/tmp/vantora-escape", "a\\..\\..\\escape", "C:/escape",
        "..\\escape", "bin/escape\x01", "escape\n.txt",        "escape\x7f"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        testing::Sandbox sandbox;
        const fs::path out = sandbox.root() / "nest" / "out";
        const std::string zip = build_zip({{.name = name, .content = "x"}});
        const std::string tar = build_tar_gz({{.name = name, .content = "x"}});
        for (const auto* bytes : {&zip, &tar}) {
            auto extracted = archive::extract_all(*bytes, out);
            ASSERT_FALSE(extracted);
            EXPECT_NE(extracted.error().outermost().find("escape"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(sandbox.root() / "nest" / "escape"));
        EXPECT_FALSE(fs::exists(sandbox.root() / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/vantora-escape"));
    }
}

TEST(ExtractAll, RefusesLinksPointingOutside) {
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
        EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.root() / "out" / item.name, missing)));
    }
}

struct Link {
    std::string name;
    std::string target;
};

// The same links packed as a tar.gz and as a zip.
std::vector<std::string> packed_links(const std::vector<Link>& links) {
    std::vector<TarItem> tar;
    std::vector<ZipItem> zip;
    for (const auto& link : links) {
        tar.push_back(
            {.name = link.name, .mode = 0777, .type = TarItem::Type::symlink, .link = link.target});
        zip.push_back({.name = link.name, .content = link.target, .mode = 0777, .symlink = true});
    }
    return {build_tar_gz(tar), build_zip(zip)};
}

// Where the link leads, followed through the links around it; a missing rest is taken as
// written.
fs::path resolved_link(const fs::path& link) {
    return fs::weakly_canonical(link.parent_path() / fs::read_symlink(link));
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
    const fs::path base = fs::canonical(folder);
    return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

// Every symbolic link below `folder` that leads outside it.
std::vector<fs::path> links_leading_outside(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_symlink() && !lies_inside(resolved_link(entry.path()), folder))
            out.push_back(entry.path());
    return out;
}

void expect_refused_leaving_no_way_out(const std::string& bytes) {
    testing::Sandbox sandbox;
    const fs::path out = sandbox.root() / "nest" / "out";
    EXPECT_FALSE(archive::extract_all(bytes, out));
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
        for (const auto& bytes : packed_links({link})) {
            SCOPED_TRACE(link.name + " -> " + link.target);
            testing::Sandbox sandbox;
            const fs::path out = sandbox.root() / std::string(120, 'd') / "VantoraLauncher" /
                                 "apps" / std::string(60, 'i');
            auto extracted = archive::extract_all(bytes, out);
            ASSERT_TRUE(extracted) << extracted.error().chain_text();
            EXPECT_EQ(fs::read_symlink(out / link.name), link.target);
            EXPECT_TRUE(links_leading_outside(out).empty());
        }
    }
}

// Links that each point inside by their own text, but climb out through one another, in
// either order of the archive.
TEST(ExtractAll, RefusesChainsOfLinksThatClimbOut) {
    const std::vector<std::vector<Link>> cases = {
        {{"up", "."}, {"up2", "up/.."}, {"esc", "up2/.."}},
        {{"esc", "x/.."}, {"x", "."}},
        {{"d/up", ".."}, {"d/esc", "up/../.."}},
    };
    for (const auto& links : cases) {
        SCOPED_TRACE(links.back().name + " -> " + links.back().target);
        for (const auto& bytes : packed_links(links)) expect_refused_leaving_no_way_out(bytes);
    }
}

// A "\" separates on one platform and not on the other, and a hard link to a link copies that
// link into another folder: either would read a target from a folder other than the one checked.
TEST(ExtractAll, RefusesLinksReadFromAnotherFolder) {
    using Type = TarItem::Type;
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
    const std::string tar = build_tar_gz({
        {.name = "inside/", .type = TarItem::Type::folder},
        {.name = "dir-link", .type = TarItem::Type::symlink, .link = "inside"},
        {.name = "dir-link/file", .content = "x"},
    });
    EXPECT_FALSE(archive::extract_all(tar, sandbox.root() / "out"));
    EXPECT_FALSE(fs::exists(sandbox.root() / "out/inside/file"));
}

TEST(ExtractAll, NamesTheProblemWithUnreadableBytes) {
    testing::Sandbox sandbox;
    const std::string tar = build_tar_gz({{.name = "a", .content = sample_content()}});
    const std::string cases[] = {"plain text", tar.substr(0, tar.size() / 2)};
    for (const auto& bytes : cases) {
        auto extracted = archive::extract_all(bytes, sandbox.root() / "out");
        ASSERT_FALSE(extracted);
        EXPECT_FALSE(extracted.error().outermost().empty());
    }
}

}  // namespace
}  // namespace vantora
