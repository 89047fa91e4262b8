/*
 * Drives sync_mods against a pack served by serve_pack and checks downloads, digest checks, the
 * clean-up of stray jars, refusal of bad paths and behaviour on failure, plus the helpers
 * file_sha1_matches and file_name_str. Each fixture owns a Sandbox, a TestServer, a client and a
 * progress recorder. The tests expect game_dir() to be data/VantoraLauncher/game inside the newest
 * Sandbox, which is why looping cases create their own Sandbox per iteration and start from an
 * empty game folder.
 */
#include "provision/modsync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data_dir.hpp"
#include "platform/control_characters.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "provision/mirror.hpp"
#include "provision/pack.hpp"
#include "support/progress_recorder.hpp"
#include "support/sandbox.hpp"
#include "support/test_server.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::provision::PackFile;
using testing::provision::serve_pack;

using Call = testing::ProgressCall;

class ModSync : public ::testing::Test {
protected:
    // Recorded calls are cleared first so each expectation sees only this run; the pack address
    // comes from endpoints that all point at the test server.
    Result<ModSyncReport> sync() {
        progress.calls.clear();
        return sync_mods(client, PACK_URL(testing::provision::server_endpoints(server)),
                         progress.fn());
    }

    fs::path game(const std::string& relative) const { return game_dir() / relative; }
    // Writes under the same folder that game() reads through game_dir(); the default content is
    // "x".
    void put(const std::string& relative, const std::string& content = "x") const {
        sandbox.write(fs::path("data/VantoraLauncher/game") / relative, content);
    }
    // Every request except the manifest is a file download, so this counts fetched pack files.
    std::size_t file_requests() const { return server.count() - server.count("/mods/vantora-pack.json"); }

    testing::Sandbox sandbox;
    testing::TestServer server;
    http::Client client = testing::provision::test_client();
    testing::ProgressRecorder progress;
};

// Progress runs (0, 1) while the manifest is fetched, then a check and a download at (i, n) for
// each file, and ends at (n, n). The installed record keeps name and version only.
TEST_F(ModSync, FetchesTheListedFilesAndRecordsThePack) {
    serve_pack(server, "Vantora", "2.0", {{"mods/a.jar", "alpha"}, {"config/b.json", "{}"}});
    auto report = sync();
    ASSERT_TRUE(report) << report.error().chain_text();
    EXPECT_EQ(report->pack_version, "2.0");
    EXPECT_EQ(report->downloaded, 2u);
    EXPECT_EQ(report->deleted, 0u);
    EXPECT_EQ(report->mod_count, 2u);
    EXPECT_EQ(files::read_file(game("mods/a.jar")).value(), "alpha");
    EXPECT_EQ(files::read_file(game("config/b.json")).value(), "{}");
    EXPECT_EQ(files::read_file(installed_pack_path()).value(), R"({"name":"Vantora","version":"2.0"})");
    EXPECT_EQ(progress.calls, (std::vector<Call>{{0, 1, "Récupération du manifeste…"},
                                                 {0, 2, "Vérification a.jar"},
                                                 {0, 2, "Téléchargement a.jar"},
                                                 {1, 2, "Vérification b.json"},
                                                 {1, 2, "Téléchargement b.json"},
                                                 {2, 2, "Mods à jour"}}));
}

// Only top-level jars are removed; keep.txt survives and the run ends at (0, 0).
TEST_F(ModSync, EmptyPackRemovesEveryTopLevelJar) {
    put("mods/a.jar");
    put("mods/b.jar");
    put("mods/keep.txt");
    serve_pack(server, "", "", {});
    auto report = sync();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted, 2u);
    EXPECT_EQ(report->mod_count, 0u);
    EXPECT_TRUE(fs::exists(game("mods/keep.txt")));
    EXPECT_EQ(progress.calls,
              (std::vector<Call>{{0, 1, "Récupération du manifeste…"}, {0, 0, "Mods à jour"}}));
}

// The upper-case case expects no download, so the announced digest is compared without regard to
// case. A shorter or different file on disk is downloaded again.
TEST_F(ModSync, PresentFilesAreKeptWhenTheirDigestMatches) {
    const struct {
        const char* what;
        std::string on_disk;
        std::optional<std::string> sha1;  // none: the served content's digest
        std::size_t downloaded;
    } cases[] = {
        {"same content", "alpha", std::nullopt, 0},
        {"digest in upper case", "alpha", "BE76331B95DFC399CD776D2FC68021E0DB03CC4F", 0},
        {"cut-short earlier write", "alp", std::nullopt, 1},
        {"other content", "beta", std::nullopt, 1},
    };
    // The server is shared across iterations; serve_pack routes the same paths again with this
    // case's entry.
    for (const auto& c : cases) {
        testing::Sandbox own_folder;
        own_folder.write("data/VantoraLauncher/game/mods/a.jar", c.on_disk);
        serve_pack(server, "P", "1", {{"mods/a.jar", "alpha", c.sha1}});
        auto report = sync();
        ASSERT_TRUE(report) << c.what << ": " << report.error().chain_text();
        EXPECT_EQ(report->downloaded, c.downloaded) << c.what;
        EXPECT_EQ(files::read_file(game_dir() / "mods/a.jar").value(), "alpha") << c.what;
    }
}

// The digest must match in full: one character short or with extra characters is refused, and
// nothing is left at the target path.
TEST_F(ModSync, FetchedFileWithAnotherDigestIsRefused) {
    const struct {
        const char* what;
        std::string sha1;
    } cases[] = {
        {"other digest", std::string(40, '0')},
        {"digest of another length", "be76331b95dfc399cd776d2fc68021e0db03cc4"},
        {"digest with a suffix", "be76331b95dfc399cd776d2fc68021e0db03cc4f00"},
    };
    for (const auto& c : cases) {
        testing::Sandbox own_folder;
        serve_pack(server, "P", "1", {{"mods/a.jar", "alpha", c.sha1}});
        auto report = sync();
        ASSERT_FALSE(report) << c.what;
        EXPECT_EQ(report.error().chain_text(), "hash invalide pour mods/a.jar (fichier corrompu)") << c.what;
        EXPECT_FALSE(fs::exists(game_dir() / "mods/a.jar")) << c.what;
    }
}

// Expected rules: only files directly in mods whose names end in lower-case ".jar" are deleted,
// and a pack entry protects its final name component from any folder. Subfolders, config, ".JAR",
// ".jar.disabled" and folders named like jars stay. The backslash entry is downloaded to
// mods/y.jar but does not protect it, so the same run deletes it.
TEST_F(ModSync, CleanUpFollowsTheExactNameRules) {
    put("mods/x.jar", "old x");  // protected by mods/sub/x.jar
    put("mods/old.jar");
    put("mods/Old.JAR");
    put("mods/readme.txt");
    put("mods/sub/stray.jar");
    put("mods/folder.jar/inside.jar");
    put("mods/legacy.jar.disabled");
    put("config/stray.jar");
    serve_pack(server, "P", "1",
               {{"mods/keep.jar", "k"}, {"mods/sub/x.jar", "x"}, {"mods\\y.jar", "y"}, {"config/a.json", "{}"},
                {"Mods/z.jar", "z"}});
    auto report = sync();
    ASSERT_TRUE(report) << report.error().chain_text();
    EXPECT_EQ(report->downloaded, 5u);
    EXPECT_EQ(report->deleted, 2u);  // old.jar, and y.jar that the backslash entry put there
    EXPECT_FALSE(fs::exists(game("mods/old.jar")));
    EXPECT_FALSE(fs::exists(game("mods/y.jar")));
    for (const char* kept : {"mods/x.jar", "mods/Old.JAR", "mods/readme.txt", "mods/sub/stray.jar", "mods/sub/x.jar",
                             "mods/folder.jar/inside.jar", "mods/legacy.jar.disabled", "mods/keep.jar",
                             "config/stray.jar", "config/a.json", "Mods/z.jar"}) {
        EXPECT_TRUE(fs::exists(game(kept))) << kept;
    }
}

// Mods carry their version in their names: after a pack update the old name is never written
// again, and the clean-up looks at jar names only. A download of the old mod that stopped half way
// goes at the first write into the folder.
TEST_F(ModSync, PackUpdateClearsAStoppedDownloadOfTheReplacedMod) {
    put("mods/lithium-0.14.jar", "old");
    // The deleted count of 1 is the replaced jar alone; the temporary leftover is expected gone
    // without being counted.
    put("mods/.lithium-0.14.jar.tmp-4242-0", std::string(8192, 'p'));
    serve_pack(server, "P", "2", {{"mods/lithium-0.15.jar", "new"}});
    auto report = sync();
    ASSERT_TRUE(report) << report.error().chain_text();
    EXPECT_EQ(report->deleted, 1u);
    std::vector<std::string> names;
    // The listing must hold exactly the new jar, with no temporary or old file left.
    for (const auto& entry : fs::directory_iterator(mods_dir()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"lithium-0.15.jar"});
}

TEST_F(ModSync, PathLeavingTheGameFolderStopsTheRunBeforeItIsFetched) {
    // With a NUL, the system call would see "..", the game folder itself, or mods/a.jar (fetched,
    // then deleted again by the same run's clean-up).
    for (const std::string& path :
         {"../escaped.jar"s, "mods/../../escaped.jar"s, "/tmp/escaped.jar"s, "C:/escaped.jar"s,
          "..\\escaped.jar"s, "mods\\..\\..\\escaped.jar"s, ""s, "mods/"s, "..\0/x"s, "\0x"s,
          "mods/a.jar\0.txt"s, "mods/a\x1f.jar"s}) {
        // The cases cover parent steps with either separator, absolute and drive paths, an empty
        // path, a folder, embedded NUL and a control character.
        testing::Sandbox own_folder;
        own_folder.write("data/VantoraLauncher/game/mods/stray.jar", "s");
        // The bad entry comes second, so the first mod is fetched and the run stops before the bad
        // one; stray.jar survives because the clean-up never runs.
        serve_pack(server, "P", "1", {{"mods/first.jar", "1"}, {path, "evil"}});
        // The request count on the shared server accumulates across iterations, so only the
        // difference is compared.
        const std::size_t before = file_requests();
        auto report = sync();
        ASSERT_FALSE(report) << path;
        // The refused path is named, its control characters escaped.
        EXPECT_NE(report.error().outermost().find(escape_control_characters(path)), std::string::npos)
            << report.error().outermost();
        EXPECT_EQ(file_requests() - before, 1u) << path;  // the first mod only
        EXPECT_TRUE(fs::exists(game_dir() / "mods/first.jar")) << path;
        EXPECT_TRUE(fs::exists(game_dir() / "mods/stray.jar")) << path;
        EXPECT_FALSE(fs::exists(own_folder.data_home() / "escaped.jar")) << path;
    }
}

// A recorded pack at version 1 exists before the run; the second file (index 1, b.jar) answers
// 404.
TEST_F(ModSync, FailedModLeavesEarlierFilesAndSkipsTheRest) {
    ASSERT_TRUE(files::create_dirs(data_root_dir()));
    ASSERT_TRUE(write_installed_pack(Pack{"P", "1", {}}));
    put("mods/stray.jar");
    serve_pack(server, "P", "2", {{"mods/a.jar", "a"}, {"mods/b.jar", "b"}});
    // Routing the path again replaces the reply that serve_pack set for b.jar.
    server.route("/pack-files/1", testing::provision::reply(404, "gone"));
    auto report = sync();
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().outermost().find("404"), std::string::npos) << report.error().outermost();
    EXPECT_TRUE(fs::exists(game("mods/a.jar")));
    EXPECT_TRUE(fs::exists(game("mods/stray.jar")));
    // The failed run leaves the earlier record untouched and never reaches the final progress
    // label.
    EXPECT_EQ(installed_pack_version(), "1");
    EXPECT_NE(progress.calls.back().label, "Mods à jour");
}

// A null "mods" makes the manifest unreadable, and no installed record is written.
TEST_F(ModSync, UnreadableManifestEndsTheRun) {
    server.route("/mods/vantora-pack.json", testing::provision::reply(200, R"({"mods":null})"));
    auto report = sync();
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().outermost().starts_with("pack Vantora illisible: "));
    EXPECT_FALSE(fs::exists(installed_pack_path()));
}

// Case is ignored, but a digest one character short fails; a missing file or a folder never
// matches, not even against the digest of empty content.
TEST(FileSha1Matches, UnreadableFilesNeverMatch) {
    testing::Sandbox sandbox;
    const auto file = sandbox.write("f", "abc");
    EXPECT_TRUE(file_sha1_matches(file, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_FALSE(file_sha1_matches(file, "a9993e364706816aba3e25717850c26c9cd0d89"));
    EXPECT_FALSE(file_sha1_matches(sandbox.root() / "missing", sha1_hex("")));
    EXPECT_FALSE(file_sha1_matches(sandbox.root(), sha1_hex("")));
}

// Per the cases, both separators split, a trailing slash or "." is dropped, "/" stays as it is and
// a trailing ".." keeps the whole path.
TEST(FileNameStr, LastComponent) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"mods/a.jar", "a.jar"},       {"mods\\a.jar", "a.jar"}, {"a.jar", "a.jar"},
        {"mods/sub/x.jar", "x.jar"},   {"mods/", "mods"},        {"", ""},
        {"/", "/"},                    {"mods/..", "mods/.."},   {"mods/a.jar/.", "a.jar"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_str(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace vantora
