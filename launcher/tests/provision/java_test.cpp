#include "provision/java.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "core/data_dir.hpp"
#include "launch/archive_builder.hpp"
#include "launch/java_download.hpp"
#include "launch/java_stand_in.hpp"
#include "platform/process.hpp"
#include "support/held_lock.hpp"
#include "support/mount_kinds.hpp"
#include "support/progress_recorder.hpp"
#include "support/read_back.hpp"
#include "support/sandbox.hpp"
#include "support/small_disk.hpp"
#include "support/test_server.hpp"
#include "support/tree_listing.hpp"
#include "support/without_file_capabilities.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;

const auto* const namespace_of_our_own =
    ::testing::AddGlobalTestEnvironment(new testing::PrivateMountNamespace);

using testing::launch::broken_java_script;
using testing::launch::build_tar_gz;
using testing::launch::build_zip;
using testing::launch::working_java_script;

using testing::launch::java_assets_path;
using testing::launch::java_download_path;
using testing::launch::serve_java_download;
const std::string download_label = "Téléchargement de Java 25…";
const std::string install_label = "Installation de Java…";

// A reply of the download route; headers stay empty.
testing::Reply reply(std::string body, int status = 200, bool chunked = false,
                     bool cut_short = false) {
    testing::Reply out;
    out.status = status;
    out.body = std::move(body);
    out.chunked = chunked;
    out.cut_short = cut_short;
    return out;
}

using Call = testing::ProgressCall;

TEST(JavaWorks, IsTrueOnlyForAProgramThatEndsWithStatusZero) {
    testing::Sandbox sandbox;
    // Also checks the probe's exact argument and its empty standard input.
    const auto strict = sandbox.write_script(
        "strict",
        "[ \"$#\" = 1 ] && [ \"$1\" = -version ] || exit 3\nif read line; then exit 4; fi\nexit 0");
    const auto not_executable = sandbox.write("plain-file", "exit 0\n");
    const std::vector<std::pair<std::string, bool>> cases = {
        {strict.string(), true},
        {sandbox.write_script("ok", working_java_script).string(), true},
        {sandbox.write_script("fails", broken_java_script).string(), false},
        {(sandbox.root() / "missing").string(), false},
        {not_executable.string(), false},
        {"true", true},  // a bare name found on the search path
    };
    for (const auto& [path, works] : cases) EXPECT_EQ(java_works(path), works) << path;
}

TEST(FindJavaExe, WantsTheExactFileInAFolderNamedBinWithinFourLevels) {
    const auto linux = platform_table(Os::linux);
    const auto windows = platform_table(Os::windows);
    struct Case {
        std::string file;
        PlatformTable platform;
        bool found;
    };
    const std::vector<Case> cases = {
        {"jdk/bin/java", linux, true},       {"bin/java", linux, true},
        {"a/b/c/bin/java", linux, true},     // bin four levels down
        {"a/b/c/d/bin/java", linux, false},  // five
        {"jdk/java", linux, false},          {"jdk/Bin/java", linux, false},
        {"jdk/bin/Java", linux, false},      {"jdk/bin/java.exe", linux, false},
        {"jdk/bin/java.exe", windows, true}, {"jdk/bin/java", windows, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " for " + std::string(c.platform.os_name));
        testing::Sandbox sandbox;
        const fs::path root = sandbox.root() / "runtime";
        const fs::path file = sandbox.write("runtime/" + c.file, "x");
        const auto found = find_java_exe(root, 0, c.platform);
        if (c.found) {
            EXPECT_EQ(found, file);
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(FindJavaExe, FindsNothingInAMissingFolder) {
    testing::Sandbox sandbox;
    EXPECT_FALSE(find_java_exe(sandbox.root() / "nothing", 0));
    sandbox.write("deep/bin/java", "x");
    EXPECT_FALSE(find_java_exe(sandbox.root() / "deep", 5));
}

// Each a name below the runtime folder and the link's target.
using Links = std::vector<std::pair<std::string, std::string>>;

void make_links(const fs::path& runtime, const Links& links) {
    for (const auto& [name, target] : links) {
        fs::create_directories((runtime / name).parent_path());
        fs::create_symlink(target, runtime / name);
    }
}

// Links are followed, but what is found must lie inside the runtime folder once they are.
TEST(FindJavaExe, TakesOnlyAnExecutableThatResolvesInsideTheFolder) {
    struct Case {
        std::string title;
        Links links;
        bool found;
    };
    const std::vector<Case> cases = {
        {"folder link inside", {{"current", "a/b/c/d"}}, true},
        {"folder link outside", {{"current", "../elsewhere"}}, false},
        {"executable link outside", {{"jdk/bin/java", "../../../elsewhere/bin/java"}}, false},
        {"chain of links climbing out", {{"up", "."}, {"up2", "up/.."}, {"esc", "up2/.."}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testing::Sandbox sandbox;
        const fs::path runtime = sandbox.root() / "data/runtime";
        sandbox.write("data/runtime/a/b/c/d/bin/java", "x");  // too deep to be found by itself
        sandbox.write("data/elsewhere/bin/java", "x");
        sandbox.write("bin/java", "x");  // two levels above the runtime folder
        make_links(runtime, c.links);
        const auto found = find_java_exe(runtime, 0);
        if (c.found) {
            EXPECT_EQ(found, runtime / "current/bin/java");
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

// What a stopped install left in the runtime folder's staging folder is never taken for a run
// time, reached by name or through a link, wherever the listing puts it.
TEST(FindJavaExe, NeverLooksIntoTheRuntimeFoldersStaging) {
    struct Case {
        std::string title;
        Links links;
        bool installed;  // a run time beside the staging, which is then the answer
    };
    const std::vector<Case> cases = {
        {"staged only", {}, false},
        {"staged beside an installed one", {}, true},
        {"folder link into the staging", {{"current", ".unpacking/install-a/archive/jre"}}, false},
        {"executable link into the staging",
         {{"jdk/bin/java", "../../.unpacking/bin/java"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testing::Sandbox sandbox;
        const fs::path runtime = sandbox.root() / "runtime";
        sandbox.write("runtime/.unpacking/bin/java", "x");
        sandbox.write("runtime/.unpacking/install-a/archive/jre/bin/java", "x");
        if (c.installed) sandbox.write("runtime/jre/bin/java", "x");
        make_links(runtime, c.links);
        const auto installed = c.installed ? std::optional(runtime / "jre/bin/java") : std::nullopt;
        EXPECT_EQ(find_java_exe(runtime, 0), installed);
    }
}

// The two clearings of the staging folders: by a play whose Java works, and by an install.
struct Clearing {
    std::string title;
    bool installs;
};
const std::vector<Clearing> clearings = {{"a play whose Java works", false}, {"an install", true}};

class EnsureJava : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;
    testing::TestServer server;
    http::Client client = http::Client::build().value();
    Endpoints endpoints = load_endpoints().value();
    testing::ProgressRecorder progress;

    Result<std::string> run(const Config& config = {}) {
        return ensure_java(client, endpoints, config, progress.fn());
    }
    fs::path runtime() const { return runtime_dir(); }
    // A run time whose "jre/lib/modules" reads "whole" once it is unpacked whole.
    void serve_whole_runtime() {
        serve_java_download(
            server, reply(build_tar_gz(
                        {{.name = "jre/bin/java", .content = working_java_script, .mode = 0755},
                         {.name = "jre/lib/modules", .content = "whole"}})));
    }
    // Clears the staging folders in the sandbox `at` as `how` says: a play whose Java, unpacked
    // in the runtime folder, works, or an install of the download. Either gives the runtime
    // folder's Java, and the next play takes that Java as it is, without a download.
    void clear_by(const Clearing& how, const testing::Sandbox& at) {
        const auto downloads_before = server.count(java_download_path);
        if (how.installs) {
            serve_whole_runtime();
        } else {
            at.write_script("data/VantoraLauncher/runtime/jre/bin/java", working_java_script);
        }
        const std::string expected = (runtime() / "jre/bin/java").string();
        const auto java = run();
        ASSERT_TRUE(java) << java.error().chain_text();
        EXPECT_EQ(*java, expected);
        const auto next = run();
        ASSERT_TRUE(next) << next.error().chain_text();
        EXPECT_EQ(*next, expected);
        EXPECT_EQ(server.count(java_download_path), downloads_before + (how.installs ? 1 : 0));
    }
};

TEST_F(EnsureJava, AWorkingConfiguredPathIsUsedAsSetWithoutAnyEvent) {
    const auto configured = sandbox.write_script("my java/java", working_java_script);
    Config config;
    config.java_path = configured.string();
    EXPECT_EQ(run(config).value(), configured.string());
    config.java_path = "true";
    EXPECT_EQ(run(config).value(), "true");
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(EnsureJava, AnUnpackedRuntimeIsUsedWhenTheConfiguredPathFails) {
    const auto unpacked =
        sandbox.write_script("data/VantoraLauncher/runtime/jdk-25/bin/java", working_java_script);
    for (const auto& configured : {std::string("/nonexistent/java"),
                                   sandbox.write_script("broken", broken_java_script).string()}) {
        Config config;
        config.java_path = configured;
        EXPECT_EQ(run(config).value(), unpacked.string());
    }
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(EnsureJava, DownloadsAndUnpacksATarGzWithItsModes) {
    const std::string tar = build_tar_gz(
        {{.name = "jdk-25.0.1+8-jre/bin/java", .content = working_java_script, .mode = 0755},
         {.name = "jdk-25.0.1+8-jre/lib/modules", .content = std::string(300000, 'm')}});
    serve_java_download(server, reply(tar));

    const auto java = run();
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, (runtime() / "jdk-25.0.1+8-jre/bin/java").string());
    EXPECT_EQ(server.count(java_download_path), 1u);

    const auto total = static_cast<std::uint64_t>(tar.size());
    ASSERT_GE(progress.calls.size(), 3u);
    EXPECT_EQ(progress.calls.front(), Call(0, 0, download_label));
    EXPECT_EQ(progress.calls.back(), Call(total, total, install_label));
    std::uint64_t previous = 0;
    for (std::size_t i = 1; i + 1 < progress.calls.size(); ++i) {
        const auto& [done, call_total, label] = progress.calls[i];
        EXPECT_GT(done, previous);
        EXPECT_EQ(call_total, total);
        EXPECT_EQ(label, download_label);
        previous = done;
    }
    EXPECT_EQ(previous, total);

    // The next run finds it unpacked.
    progress.calls.clear();
    EXPECT_EQ(run().value(), *java);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(server.count(java_download_path), 1u);
}

TEST_F(EnsureJava, AZipWithoutAnnouncedLengthReportsTotalZero) {
    const std::string zip =
        build_zip({{.name = "jre/bin/java", .content = working_java_script, .mode = 0755}});
    serve_java_download(server, reply(zip, 200, true));

    const auto java = run();
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
    ASSERT_GE(progress.calls.size(), 3u);
    for (std::size_t i = 1; i + 1 < progress.calls.size(); ++i)
        EXPECT_EQ(progress.calls[i].total, 0u);
    EXPECT_EQ(progress.calls[progress.calls.size() - 2].done, zip.size());
    EXPECT_EQ(progress.calls.back(), Call(0, 0, install_label));
}

TEST_F(EnsureJava, FailuresOfTheDownload) {
    struct Case {
        std::string what;
        testing::Reply answer;
        std::string message;  // empty: any message but the two Java texts
        bool leaves_files = false;
    };
    const std::vector<Case> cases = {
        {"404", reply("nope", 404),
         "HTTP status client error (404 Not Found) for url (" + server.url(java_download_path) +
             ")"},
        {"no java", reply(build_tar_gz({{.name = "jre/lib/java", .content = "x"}})),
         "Java téléchargé mais binaire introuvable", true},
        {"java too deep",
         reply(build_zip({{.name = "a/b/c/d/bin/java", .content = "x", .mode = 0755}})),
         "Java téléchargé mais binaire introuvable", true},
        {"java fails",
         reply(
             build_tar_gz({{.name = "jre/bin/java", .content = broken_java_script, .mode = 0755}})),
         "Java téléchargé mais non exécutable", true},
        {"not an archive", reply("<html>maintenance</html>"), ""},
        // The runtime folder's own places, which an archive must not replace.
        {"an entry at the staging folder",
         reply(build_tar_gz({{.name = ".unpacking/bin/java", .content = "x", .mode = 0755}})),
         "entrée d'archive refusée (nom réservé) : .unpacking/bin/java"},
        {"an entry at the lock file", reply(build_zip({{.name = ".install.lock", .content = ""}})),
         "entrée d'archive refusée (nom réservé) : .install.lock"},
        {"cut short",
         reply(build_tar_gz({{.name = "jre/bin/java", .content = std::string(200000, 'j')}}), 200,
               false, true),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(runtime());
        progress.calls.clear();
        serve_java_download(server, c.answer);
        const auto java = run();
        ASSERT_FALSE(java);
        if (!c.message.empty()) {
            EXPECT_EQ(java.error().outermost(), c.message);
        } else {
            EXPECT_NE(java.error().outermost(), "Java téléchargé mais binaire introuvable");
            EXPECT_NE(java.error().outermost(), "Java téléchargé mais non exécutable");
        }
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.front(), Call(0, 0, download_label));
        if (c.what == "404") {
            EXPECT_EQ(progress.calls.size(), 1u);
        }
        if (c.leaves_files) {
            EXPECT_FALSE(fs::is_empty(runtime()));
        }
    }
}

TEST_F(EnsureJava, ARuntimeFolderThatCannotBeCreatedStopsBeforeTheDownload) {
    sandbox.write("data/VantoraLauncher", "a file where the data folder belongs");
    const auto java = run();
    ASSERT_FALSE(java);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(server.count(), 0u);
}

// A broken run time listed before the download's (an older build's interrupted unpack, or a
// damaged one) does not hide it: after an install the search looks in what it installed.
TEST_F(EnsureJava, TheDownloadedJavaIsUsedWhenABrokenOneIsListedFirst) {
    // The listing order is the file system's (ext4 lists by a hash of the name): with this many
    // broken ones, one almost always comes before the download's.
    for (int old = 0; old < 16; ++old)
        sandbox.write_script(fmt::format("data/VantoraLauncher/runtime/old-{:02}/bin/java", old),
                             broken_java_script);
    serve_java_download(
        server, reply(build_tar_gz(
                    {{.name = "new/bin/java", .content = working_java_script, .mode = 0755}})));

    const auto java = run();
    if (find_java_exe(runtime(), 0) == runtime() / "new/bin/java")
        GTEST_SKIP() << "this file system lists the new run time first";
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, (runtime() / "new/bin/java").string());
    EXPECT_EQ(server.count(java_download_path), 1u);
}

TEST_F(EnsureJava, ADownloadThatIsNotThePublishedBuildIsNeverUnpacked) {
    const std::string tar =
        build_tar_gz({{.name = "jre/bin/java", .content = working_java_script, .mode = 0755}});
    serve_java_download(server, reply(tar), std::string(64, '0'));
    const auto java = run();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error().outermost(),
              "Java téléchargé mais corrompu (somme de contrôle SHA-256 différente)");
    // Only the lock file of the launchers that install there.
    std::vector<fs::path> entries(fs::directory_iterator(runtime()), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{runtime() / ".install.lock"});

    // Without a description there is no download at all.
    server.route(java_assets_path, reply("[]"));
    EXPECT_EQ(run().error().outermost(), "somme de contrôle de Java introuvable");
    server.route(java_assets_path, reply("", 500));
    EXPECT_FALSE(run());
    EXPECT_EQ(server.count(java_download_path), 1u);
    const auto asked = server.received(java_assets_path).front().path;
    EXPECT_EQ(asked,
              java_assets_path +
                  "?architecture=x64&heap_size=normal&image_type=jre&os=linux&vendor=eclipse");
}

// A run time whose unpacking fails part way leaves nothing the next play would take: that play
// downloads again and gets the whole run time.
TEST_F(EnsureJava, AnUnpackThatFailsPartWayIsNotTakenByTheNextPlay) {
    constexpr std::uint64_t room = std::uint64_t{2} << 20;
    const std::string modules(4 * room, 'm');
    const auto runtime_with = [&](std::vector<testing::launch::TarItem> extra) {
        std::vector<testing::launch::TarItem> items = {
            {.name = "jre/bin/java", .content = working_java_script, .mode = 0755},
            {.name = "jre/lib/modules", .content = modules}};
        items.insert(items.end(), extra.begin(), extra.end());
        return build_tar_gz(items);
    };
    struct Case {
        std::string what;
        std::string first_archive;
        std::optional<std::uint64_t> disk_room;  // a disk that fills, given back before play two
        std::string reason;                      // found in the first play's error
    };
    const std::vector<Case> cases = {
        {"last entry refused", runtime_with({{.name = "../outside", .content = "x"}}), std::nullopt,
         "entrée d'archive refusée (hors du dossier) : ../outside"},
        {"larger than the free disk", runtime_with({}), room, "No space left on device"},
    };
    const std::string whole = runtime_with({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Sandbox case_sandbox;
        std::optional<testing::SmallDisk> disk;
        if (c.disk_room) {
            disk.emplace(case_sandbox.data_home(), *c.disk_room);
            if (!disk->mounted()) GTEST_SKIP() << disk->problem();
        }
        const auto downloads_before = server.count(java_download_path);
        serve_java_download(server, reply(c.first_archive));
        const auto failed = run();
        ASSERT_FALSE(failed) << *failed;
        EXPECT_NE(failed.error().chain_text().find(c.reason), std::string::npos)
            << failed.error().chain_text();
        EXPECT_EQ(find_java_exe(runtime(), 0), std::nullopt);
        EXPECT_FALSE(fs::exists(runtime() / ".unpacking"));

        if (disk) disk->resize(8 * room);
        serve_java_download(server, reply(whole));
        const auto java = run();
        ASSERT_TRUE(java) << java.error().chain_text();
        EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
        EXPECT_EQ(server.count(java_download_path), downloads_before + 2);
        EXPECT_EQ(testing::slurp(runtime() / "jre/lib/modules"), modules);
    }
}

// A launcher stopped during "Installation de Java…" leaves its unpacking folder behind (this
// version's inside the runtime folder, an earlier version's beside it); the next download clears
// them, and a run time of the same name is replaced whole.
TEST_F(EnsureJava, ADownloadClearsEarlierUnpacksAndReplacesTheRuntimeOfTheSameName) {
    const fs::path earlier_unpacking = sandbox.data_root() / "runtime.unpacking";
    sandbox.write_script("data/VantoraLauncher/runtime.unpacking/jre/bin/java",
                         working_java_script);
    sandbox.write("data/VantoraLauncher/runtime.unpacking/jre/lib/modules", "cut sh");
    sandbox.write("data/VantoraLauncher/runtime/.unpacking/install-a1b2c3/archive/jre/lib/modules",
                  "cut sh");
    sandbox.write_script("data/VantoraLauncher/runtime/jre/bin/java", broken_java_script);
    sandbox.write("data/VantoraLauncher/runtime/jre/lib/stale", "from an older build");
    sandbox.write("data/VantoraLauncher/runtime/other/kept", "not the download's");
    serve_whole_runtime();

    const auto java = run();
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
    EXPECT_EQ(testing::slurp(runtime() / "jre/lib/modules"), "whole");
    EXPECT_FALSE(fs::exists(runtime() / "jre/lib/stale"));
    EXPECT_EQ(testing::slurp(runtime() / "other/kept"), "not the download's");
    EXPECT_FALSE(fs::exists(runtime() / ".unpacking"));
    EXPECT_FALSE(fs::exists(earlier_unpacking));
}

// Whatever an earlier install left in the unpacking folder never blocks the next one: read-only
// folders (as an archive leaves them) are made writable and cleared, and what still will not go
// stays where it is, out of the way.
TEST_F(EnsureJava, LeftoversThatResistRemovalDoNotBlockTheInstall) {
    serve_whole_runtime();
    const fs::path unpacking = runtime() / ".unpacking";
    {
        SCOPED_TRACE("read-only folders, for a launcher that is not root");
        sandbox.write("data/VantoraLauncher/runtime/.unpacking/archive/jre/lib/modules", "cut sh");
        fs::permissions(unpacking / "archive/jre/lib",
                        fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(unpacking / "archive/jre", fs::perms::owner_read | fs::perms::owner_exec);
        testing::WithoutFileCapabilities as_a_user;
        ASSERT_TRUE(as_a_user.dropped()) << as_a_user.problem();
        const auto java = run();
        ASSERT_TRUE(java) << java.error().chain_text();
        EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
        EXPECT_FALSE(fs::exists(unpacking));
    }
    {
        SCOPED_TRACE("a folder that cannot be removed at all");
        fs::remove_all(runtime());
        const testing::SmallDisk busy(unpacking / "archive", std::uint64_t{1} << 20);
        if (!busy.mounted()) GTEST_SKIP() << busy.problem();
        const auto java = run();
        ASSERT_TRUE(java) << java.error().chain_text();
        EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
        EXPECT_EQ(testing::slurp(runtime() / "jre/lib/modules"), "whole");
        EXPECT_TRUE(fs::is_directory(unpacking / "archive"));
    }
}

// A runtime folder moved to another disk and linked back (a user short of space) still takes a
// download: the unpacking happens on that disk, inside the folder's real place.
TEST_F(EnsureJava, ARuntimeFolderLinkedToAnotherDiskTakesTheDownload) {
    const fs::path other_disk = sandbox.root() / "other-disk";
    const testing::SmallDisk disk(other_disk, std::uint64_t{8} << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    fs::create_directories(other_disk / "moved-runtime");
    fs::create_directories(sandbox.data_root());
    fs::create_directory_symlink(other_disk / "moved-runtime", runtime());
    serve_whole_runtime();

    const auto java = run();
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
    EXPECT_TRUE(fs::is_symlink(runtime()));
    EXPECT_EQ(testing::slurp(other_disk / "moved-runtime/jre/lib/modules"), "whole");
    EXPECT_EQ(std::distance(fs::directory_iterator(other_disk), fs::directory_iterator()), 1)
        << "the unpacking folder is gone";
}

// Java installs wherever the runtime folder really is, as long as that folder itself is
// writable: the unpacking happens inside it, on its disk and under its permissions, and nothing
// is left beside it.
TEST_F(EnsureJava, InstallsWhereverTheRuntimeFolderReallyIs) {
    struct Case {
        std::string title;
        std::string real;  // below the case's root, where "runtime" links to; empty: no link
        bool disk;         // a disk of its own is mounted at the real place
        bool as_a_user;  // only root may write the folder that holds it; the install runs as a user
    };
    const std::vector<Case> cases = {
        {"a disk mounted at runtime", "", true, false},
        {"a link to the root of a disk", "disk", true, false},
        {"a link into a shared folder that only root may write", "shared/runtime", false, true},
    };
    serve_whole_runtime();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testing::Sandbox case_sandbox;
        const fs::path real = c.real.empty() ? runtime() : case_sandbox.root() / c.real;
        fs::create_directories(real);
        std::optional<testing::SmallDisk> disk;
        if (c.disk) {
            disk.emplace(real, std::uint64_t{8} << 20);
            if (!disk->mounted()) GTEST_SKIP() << disk->problem();
        }
        if (!c.real.empty()) {
            fs::create_directories(case_sandbox.data_root());
            fs::create_directory_symlink(real, runtime());
        }
        if (c.as_a_user) {
            fs::permissions(real.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                    fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read |
                                                    fs::perms::others_exec);
        }
        std::optional<testing::WithoutFileCapabilities> user;
        if (c.as_a_user) {
            user.emplace();
            ASSERT_TRUE(user->dropped()) << user->problem();
        }
        const auto java = run();
        user.reset();
        if (!java) {
            ADD_FAILURE() << java.error().chain_text();
            continue;
        }
        EXPECT_EQ(*java, (runtime() / "jre/bin/java").string());
        EXPECT_EQ(testing::slurp(real / "jre/lib/modules"), "whole");
        EXPECT_FALSE(fs::exists(real / ".unpacking"));
        EXPECT_FALSE(fs::exists(real.parent_path() / (real.filename().string() + ".unpacking")));
    }
}

// Launchers that play at once and reach one runtime folder: two windows, or a window and a
// self-test, on one data folder; or two data folders whose "runtime" links to one shared folder.
// One installs the run time while the other waits for it, then takes it. Neither clears what
// the other is unpacking, so the tree is whole and one download serves both.
TEST_F(EnsureJava, LaunchersAtOnceOnOneRuntimeFolderBothGetTheWholeRuntime) {
    std::vector<testing::launch::TarItem> items = {
        {.name = "jre/bin/java", .content = working_java_script, .mode = 0755}};
    for (int part = 0; part < 300; ++part)
        items.push_back({.name = fmt::format("jre/lib/part-{:03}", part),
                         .content = std::string(16384, static_cast<char>('a' + part % 26))});
    serve_java_download(server, reply(build_tar_gz(items)));

    struct Case {
        std::string title;
        bool data_folders_of_their_own;
    };
    const std::vector<Case> cases = {
        {"one data folder", false},
        {"two data folders linked to one runtime folder", true},
    };
    const fs::path shared = sandbox.root() / "shared-runtime";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<fs::path> data_homes(2, sandbox.data_home());
        if (c.data_folders_of_their_own) {
            data_homes = {sandbox.root() / "first", sandbox.root() / "second"};
            for (const auto& home : data_homes) {
                fs::create_directories(home / "VantoraLauncher");
                fs::create_directory_symlink(shared, home / "VantoraLauncher/runtime");
            }
        }
        const fs::path real = c.data_folders_of_their_own ? shared : runtime();

        constexpr int rounds = 24;
        for (int round = 0; round < rounds && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            fs::remove_all(real);
            fs::create_directories(real);
            const auto downloads_before = server.count(java_download_path);
            std::vector<fs::path> results;
            std::vector<process::Child> launchers;
            for (const auto& home : data_homes) {
                results.push_back(sandbox.root() /
                                  fmt::format("result-{}-{}", round, launchers.size()));
                fs::remove(results.back());  // an earlier case's
                process::Spec spec;
                spec.program = VANTORA_JAVA_RACER;
                spec.args = {results.back().string(), home.string()};
                launchers.push_back(process::start(spec).value());
            }
            for (std::size_t launcher = 0; launcher < launchers.size(); ++launcher) {
                EXPECT_EQ(launchers[launcher].wait(), 0) << "launcher " << launcher;
                EXPECT_EQ(testing::slurp(results[launcher]),
                          (data_homes[launcher] / "VantoraLauncher/runtime/jre/bin/java").string())
                    << "launcher " << launcher;
            }
            std::vector<std::string> damaged;
            for (const auto& item : items)
                if (testing::slurp(real / item.name) != item.content) damaged.push_back(item.name);
            EXPECT_EQ(damaged, std::vector<std::string>{});
            EXPECT_EQ(server.count(java_download_path), downloads_before + 1);
        }
    }
}

// What stopped installs leave: one stopped while it removed the run time that a repair set aside
// (with the read-only folders an archive leaves), one stopped while it removed its own unpacking
// folder after the move, and an earlier version's unpacking folder beside the runtime folder.
void leave_stopped_installs(const testing::Sandbox& at) {
    const fs::path replaced = "data/VantoraLauncher/runtime/.unpacking/install-abc123/replaced";
    at.write_script(replaced / "jre/bin/java", working_java_script);
    at.write(replaced / "jre/lib/modules", std::string(4096, 'm'));
    fs::permissions(at.root() / replaced / "jre/lib",
                    fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(at.root() / replaced / "jre", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(at.data_root() / "runtime/.unpacking/install-def456/archive");
    at.write("data/VantoraLauncher/runtime.unpacking/jre/lib/modules", "cut sh");
}

// The two fast paths of a play: the configured Java, or the one unpacked in the runtime folder.
struct WorkingJava {
    std::string title;
    bool configured;
};
const WorkingJava configured_java = {"the configured Java", true};
const WorkingJava unpacked_java = {"the unpacked Java", false};
const std::vector<WorkingJava> working_javas = {configured_java, unpacked_java};

// A run time unpacked in the sandbox's runtime folder, and the configuration that plays with
// the Java `which` names; gives that Java's path.
std::string set_up_working_java(const testing::Sandbox& at, const WorkingJava& which,
                                Config& config) {
    const auto unpacked =
        at.write_script("data/VantoraLauncher/runtime/jre/bin/java", working_java_script);
    if (!which.configured) return unpacked.string();
    config.java_path = at.write_script("my java/java", working_java_script).string();
    return *config.java_path;
}

// A play whose Java works, while no other launcher installs, clears what stopped installs left,
// and the run time it plays with stays as it is.
TEST_F(EnsureJava, APlayWhoseJavaWorksClearsWhatStoppedInstallsLeft) {
    for (const auto& which : working_javas) {
        SCOPED_TRACE(which.title);
        testing::Sandbox case_sandbox;
        Config config;
        const std::string expected = set_up_working_java(case_sandbox, which, config);
        leave_stopped_installs(case_sandbox);
        const std::string unpacked_before = testing::slurp(runtime() / "jre/bin/java");
        std::optional<Result<std::string>> java;
        {
            // Read-only folders stop a launcher that is not root.
            testing::WithoutFileCapabilities as_a_user;
            ASSERT_TRUE(as_a_user.dropped()) << as_a_user.problem();
            java = run(config);
        }
        ASSERT_TRUE(*java) << java->error().chain_text();
        EXPECT_EQ(**java, expected);
        EXPECT_FALSE(fs::exists(runtime() / ".unpacking"));
        EXPECT_FALSE(fs::exists(case_sandbox.data_root() / "runtime.unpacking"));
        EXPECT_EQ(testing::slurp(runtime() / "jre/bin/java"), unpacked_before);
        EXPECT_TRUE(progress.calls.empty());
        EXPECT_EQ(server.count(), 0u);
    }
}

// Where nothing was left, a play makes nothing either: not even a lock file.
TEST_F(EnsureJava, APlayWithoutStagingFoldersMakesNoLockFile) {
    for (const auto& which : working_javas) {
        SCOPED_TRACE(which.title);
        testing::Sandbox case_sandbox;
        Config config;
        const std::string expected = set_up_working_java(case_sandbox, which, config);
        EXPECT_EQ(run(config).value(), expected);
        EXPECT_FALSE(fs::exists(runtime_lock_path()));
        EXPECT_FALSE(fs::exists(runtime() / ".install.lock"));
    }
}

// While another launcher installs (it holds either install lock), a play whose Java works
// leaves every staging folder as it is and goes on at once; once that launcher has ended, the
// next play clears what it left.
TEST_F(EnsureJava, APlayLeavesALiveInstallsStagingAndDoesNotWaitForIt) {
    struct Case {
        std::string title;
        fs::path lock;  // below the data root
    };
    const std::vector<Case> cases = {
        {"the data folder's lock", "runtime.lock"},
        {"the runtime folder's lock", "runtime/.install.lock"},
    };
    constexpr auto budget = std::chrono::seconds(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testing::Sandbox case_sandbox;
        Config config;
        const std::string expected = set_up_working_java(case_sandbox, unpacked_java, config);
        leave_stopped_installs(case_sandbox);
        const fs::path staging = runtime() / ".unpacking/install-abc123/replaced/jre/lib/modules";
        const fs::path earlier = case_sandbox.data_root() / "runtime.unpacking/jre/lib/modules";

        std::optional<testing::HeldLock> installer(case_sandbox.data_root() / c.lock);
        ASSERT_TRUE(installer->acquire(LOCK_EX | LOCK_NB));
        auto play = std::async(std::launch::async, [&] { return run(config); });
        const bool answered = play.wait_for(budget) == std::future_status::ready;
        installer.reset();  // lets a play that waits go on, so that a failing case ends
        const auto java = play.get();
        EXPECT_TRUE(answered) << "the play waited for the install";
        ASSERT_TRUE(java) << java.error().chain_text();
        EXPECT_EQ(*java, expected);
        EXPECT_TRUE(fs::exists(staging));
        EXPECT_TRUE(fs::exists(earlier));

        EXPECT_EQ(run(config).value(), expected);
        EXPECT_FALSE(fs::exists(runtime() / ".unpacking"));
        EXPECT_FALSE(fs::exists(case_sandbox.data_root() / "runtime.unpacking"));
    }
}

// Staging that cannot be cleared now (here the data folder's lock file will not open) does not
// fail a play whose Java works.
TEST_F(EnsureJava, StagingThatCannotBeClearedDoesNotFailThePlay) {
    Config config;
    const std::string expected = set_up_working_java(sandbox, unpacked_java, config);
    leave_stopped_installs(sandbox);
    fs::create_directories(runtime_lock_path());
    const auto java = run(config);
    ASSERT_TRUE(java) << java.error().chain_text();
    EXPECT_EQ(*java, expected);
    EXPECT_TRUE(fs::exists(sandbox.data_root() / "runtime.unpacking"));
}

// A staging folder's name, or what a stopped install left there, may be a link (a user who
// moved folders, a slip of `ln -s`): clearing removes the link itself and never what it points
// at, be it a folder of the user's, the home folder, the data folder or the runtime folder with
// the live Java.
TEST_F(EnsureJava, ClearingTheStagingRemovesLinksAndNeverWhatTheyPointAt) {
    struct Case {
        std::string title;
        Links links;  // below the data root; a target that starts with "/" is below the case's root
    };
    const std::vector<Case> cases = {
        {"the staging folder linked to a folder of the user's", {{"runtime/.unpacking", "/user"}}},
        {"the staging folder linked to the home folder", {{"runtime/.unpacking", "/home"}}},
        {"the staging folder linked to the runtime folder", {{"runtime/.unpacking", "."}}},
        {"the staging folder linked to the data folder", {{"runtime/.unpacking", ".."}}},
        {"the staging folder linked to nowhere", {{"runtime/.unpacking", "gone"}}},
        {"the earlier staging folder linked to a folder of the user's",
         {{"runtime.unpacking", "/user"}}},
        {"the earlier staging folder linked to the runtime folder",
         {{"runtime.unpacking", "runtime"}}},
        {"the earlier staging folder linked to the data folder", {{"runtime.unpacking", "."}}},
        {"links inside what stopped installs left",
         {{"runtime/.unpacking/install-abc123/archive/jre/legal", "/user"},
          {"runtime/.unpacking/install-abc123/archive/up", "../../.."},
          {"runtime.unpacking/jre/home", "/home"}}},
    };
    std::vector<std::pair<std::string, std::string>> data_files = {
        {"config.json", R"({"memory":4096})"},
        {"game/mods/pack.jar", "the pack"},
    };
    // Several beside the run time: a removal through a link at the staging name that lists the
    // runtime folder meets one of them before the link itself, whatever the file system's order.
    for (int other = 0; other < 8; ++other)
        data_files.emplace_back(fmt::format("runtime/other-{}/kept", other), "not the download's");
    for (const auto& c : cases) {
        for (const auto& how : clearings) {
            SCOPED_TRACE(c.title + ", " + how.title);
            testing::Sandbox case_sandbox;
            case_sandbox.write("user/notes.txt", "the user's");
            case_sandbox.write("user/photos/cat.jpg", "meow");
            case_sandbox.write("home/.bashrc", "alias ll='ls -l'");
            case_sandbox.write("home/Documents/letter.txt", "Dear");
            for (const auto& [name, content] : data_files)
                case_sandbox.write(case_sandbox.data_root() / name, content);
            for (const auto& [name, target] : c.links) {
                const fs::path link = case_sandbox.data_root() / name;
                fs::create_directories(link.parent_path());
                fs::create_symlink(target.starts_with('/') ? case_sandbox.root() / target.substr(1)
                                                           : fs::path(target),
                                   link);
            }
            const auto user = testing::tree_listing(case_sandbox.root() / "user");
            const auto home = testing::tree_listing(case_sandbox.home());

            clear_by(how, case_sandbox);
            EXPECT_EQ(testing::tree_listing(case_sandbox.root() / "user"), user);
            EXPECT_EQ(testing::tree_listing(case_sandbox.home()), home);
            for (const auto& [name, content] : data_files)
                EXPECT_EQ(testing::slurp(case_sandbox.data_root() / name), content) << name;
            for (const auto& [name, target] : c.links)
                EXPECT_FALSE(fs::exists(fs::symlink_status(case_sandbox.data_root() / name)))
                    << name;
        }
    }
}

// A mount in the staging folders (a folder of the user's bound there, a disk mounted there by
// mistake) keeps all it holds through a play and an install, and through the next play, while
// the rest goes: whatever its device, no mount point is entered.
TEST_F(EnsureJava, AMountInTheStagingKeepsAllItHolds) {
    struct Place {
        std::string title;
        fs::path mounted;            // below the data root
        std::vector<fs::path> gone;  // below the data root: leftovers off the mount
        bool installs_there;         // an install unpacks below it: only a play clears it
    };
    const fs::path stopped = "runtime/.unpacking/install-abc123";
    const fs::path other_stopped = "runtime/.unpacking/install-def456";
    const std::vector<Place> places = {
        {"inside a leftover", stopped / "archive/disk", {stopped / "archive/jre"}, false},
        {"at a leftover's name", stopped, {other_stopped}, false},
        {"at the earlier staging folder's name", "runtime.unpacking", {other_stopped}, false},
        {"at the staging folder's name", "runtime/.unpacking", {"runtime.unpacking/jre"}, true},
    };
    for (const auto* kind : {&testing::own_disk, &testing::same_disk_bind}) {
        for (const auto& place : places) {
            for (const auto& how : clearings) {
                if (how.installs && place.installs_there) continue;
                SCOPED_TRACE(kind->title + ", " + place.title + ", " + how.title);
                testing::Sandbox case_sandbox;
                const testing::MountOfKind mount(*kind, case_sandbox.data_root() / place.mounted,
                                                 case_sandbox.root() / "aside");
                if (!mount.mounted()) GTEST_SKIP() << mount.problem();
                case_sandbox.write(mount.shown() / "photos/cat.jpg", "meow");
                case_sandbox.write(mount.shown() / "jre/lib/modules", "the user's");
                for (const auto& leftover : place.gone)
                    case_sandbox.write(case_sandbox.data_root() / leftover / "lib/modules",
                                       "cut sh");
                const auto shown = testing::tree_listing(mount.shown());

                clear_by(how, case_sandbox);
                EXPECT_EQ(testing::tree_listing(mount.shown()), shown);
                for (const auto& leftover : place.gone)
                    EXPECT_FALSE(fs::exists(case_sandbox.data_root() / leftover)) << leftover;
            }
        }
    }
}

// A staging folder on a mount of its own (a folder of the user's bound at its name, a disk
// mounted there) cannot take an install: the unpacked run time could not move from there into
// the runtime folder, and what the mount holds is not the launcher's. Each install fails with a
// message that says so and leaves all the mount holds as it was.
TEST_F(EnsureJava, AStagingFolderOnAMountOfItsOwnFailsTheInstallAndKeepsAllItHolds) {
    for (const auto* kind : {&testing::own_disk, &testing::same_disk_bind}) {
        SCOPED_TRACE(kind->title);
        testing::Sandbox case_sandbox;
        const fs::path staging = runtime() / ".unpacking";
        const testing::MountOfKind mount(*kind, staging, case_sandbox.root() / "aside");
        if (!mount.mounted()) GTEST_SKIP() << mount.problem();
        case_sandbox.write(mount.shown() / "photos/cat.jpg", "meow");
        case_sandbox.write(mount.shown() / "install-abc123/archive/jre/lib/modules", "cut sh");
        const auto shown = testing::tree_listing(mount.shown());
        serve_whole_runtime();

        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto java = run();
            ASSERT_FALSE(java) << *java;
            EXPECT_EQ(java.error().outermost(),
                      "installation de Java impossible : " + staging.string() +
                          " est un point de montage, distinct de " + runtime().string());
            EXPECT_EQ(testing::tree_listing(mount.shown()), shown);
            EXPECT_EQ(find_java_exe(runtime(), 0), std::nullopt);
        }
    }
}

TEST(JavaDownloadUrl, NamesThePlatformsBuild) {
    Endpoints endpoints;
    endpoints.adoptium = "https://api.example";
    EXPECT_EQ(java_download_url(endpoints, platform_table(Os::linux)),
              "https://api.example/v3/binary/latest/25/ga/linux/x64/jre/hotspot/normal/eclipse");
    EXPECT_EQ(java_download_url(endpoints, platform_table(Os::windows)),
              "https://api.example/v3/binary/latest/25/ga/windows/x64/jre/hotspot/normal/eclipse");
}

}  // namespace
}  // namespace vantora
