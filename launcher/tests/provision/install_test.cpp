/*
 * Runs install_game against a local test server that the GameMirror fills with a version list, a
 * version record, an asset index and a loader profile. install() serves the mirror's documents
 * first, so a test edits them beforehand, and a test can route its own replies after serving. The
 * checks cover the result's classpath order (client jar, the record's allowed libraries, then the
 * loader's libraries), the progress calls, request counts and what lands on disk. A Sandbox made
 * inside a test gives that case its own empty data folders.
 */
#include "provision/install.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data_dir.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "provision/mirror.hpp"
#include "support/held_lock.hpp"
#include "support/progress_recorder.hpp"
#include "support/sandbox.hpp"
#include "support/test_server.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using nlohmann::ordered_json;
using testing::provision::GameMirror;
using testing::provision::reply;

using Call = testing::ProgressCall;

class Install : public ::testing::Test {
protected:
    // Serving first means edits made to the mirror before the call are what install_game sees.
    Result<InstallResult> install(Os os = Os::linux) {
        mirror.serve();
        return install_served(os);
    }

    // Installs from what the server answers now.
    Result<InstallResult> install_served(Os os = Os::linux) {
        // Clearing the recorder lets a second install's calls be checked on their own.
        progress.calls.clear();
        return install_game(client, testing::provision::server_endpoints(server), progress.fn(),
                            os);
    }

    std::vector<Call> calls_labelled(std::string_view label) const {
        std::vector<Call> out;
        for (const Call& call : progress.calls) {
            if (call.label == label) out.push_back(call);
        }
        return out;
    }

    // Returns a reference into the mirror's record, so edits land in the document served on the
    // next install().
    ordered_json& libraries() { return mirror.version_record()["libraries"]; }

    // A library entry of the record's shape, its file on the test server.
    ordered_json library(const std::string& name, const std::string& path) {
        // The entry is shaped as {downloads: {artifact: {path, url}}, name}, with its url under
        // /libs/ on the test server.
        return {{"downloads", {{"artifact", {{"path", path}, {"url", server.url("/libs/" + path)}}}}}, {"name", name}};
    }

    testing::Sandbox sandbox;
    testing::TestServer server;
    GameMirror mirror{server};
    http::Client client = testing::provision::test_client();
    testing::ProgressRecorder progress;
};

TEST_F(Install, InstallsTheRealVersionRecordForEachSystem) {
    const struct {
        Os os;
        // Linux allows 61 record entries and Windows 75. The classpath is then the client jar,
        // those entries and the loader's 8 libraries: 70 entries on Linux.
        std::size_t vanilla_libraries;  // entries of the record whose rules allow the system
        const char* own_natives;
        const char* foreign_natives;
    } cases[] = {
        {Os::linux, 61, "org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-linux.jar",
         "org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-windows.jar"},
        {Os::windows, 75, "org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-windows.jar",
         "org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-linux.jar"},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per case keeps the second system's install from finding the first one's
        // files already present.
        testing::Sandbox own_folder;
        auto result = install(c.os);
        ASSERT_TRUE(result) << result.error().chain_text();
        const fs::path jar = versions_dir() / "26.1.2" / "26.1.2.jar";
        EXPECT_EQ(result->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
        EXPECT_EQ(result->client_jar, jar);
        EXPECT_EQ(result->asset_index, "30");
        ASSERT_EQ(result->classpath.size(), 1 + c.vanilla_libraries + 8);
        EXPECT_EQ(result->classpath.front(), jar);
        // Index 1 is the record's first library, and index 1 + n is the first of the loader's
        // libraries.
        EXPECT_EQ(result->classpath[1], libraries_dir() / "at/yawk/lz4/lz4-java/1.10.1/lz4-java-1.10.1.jar");
        EXPECT_EQ(result->classpath[1 + c.vanilla_libraries], libraries_dir() / "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
        EXPECT_EQ(result->classpath.back(),
                  libraries_dir() / "net/fabricmc/fabric-loader/0.19.3/fabric-loader-0.19.3.jar");
        for (const fs::path& entry : result->classpath) EXPECT_TRUE(fs::is_regular_file(entry)) << entry;
        EXPECT_TRUE(fs::exists(libraries_dir() / c.own_natives));
        EXPECT_FALSE(fs::exists(libraries_dir() / c.foreign_natives));
        EXPECT_TRUE(fs::is_regular_file(assets_dir() / "indexes" / "30.json"));
        EXPECT_TRUE(is_game_installed());
    }
}

TEST_F(Install, FabricLibrariesComeFromTheirOwnOrTheDefaultRepository) {
    ASSERT_TRUE(install());
    // The fixture's last two libraries name no repository: they come from the default one.
    EXPECT_EQ(server.count("/net/fabricmc/fabric-loader/0.19.3/fabric-loader-0.19.3.jar"), 1u);
    EXPECT_EQ(server.count("/maven.fabricmc.net/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"), 1u);
}

TEST_F(Install, GameArgumentTemplates) {
    auto result = install();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->game_args,
              (std::vector<std::string>{"--username", "${auth_player_name}", "--version", "26.1.2", "--gameDir",
                                        "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "30",
                                        "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                                        "--userType", "msa", "--versionType", "release"}));
}

// The second run downloads almost nothing yet must still report every stage. The 120 assets report
// at 0, 50 and 100, and the libraries report once per allowed entry.
TEST_F(Install, SecondRunMakesThreeRequestsAndStillReports) {
    mirror.generate_assets(120);
    ASSERT_TRUE(install());
    const std::size_t first_requests = server.count();
    auto second = install();
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_EQ(server.count() - first_requests, 3u);
    EXPECT_EQ(progress.calls.front(), (Call{0, 1, "Version Mojang…"}));
    EXPECT_EQ(progress.calls[1], (Call{0, 1, "Client Minecraft…"}));
    EXPECT_EQ(calls_labelled("Bibliothèques…").size(), 61u);
    EXPECT_EQ(calls_labelled("Ressources (assets)…"),
              (std::vector<Call>{{0, 120, "Ressources (assets)…"}, {50, 120, "Ressources (assets)…"},
                                 {100, 120, "Ressources (assets)…"}}));
    EXPECT_EQ(progress.calls.back(), (Call{0, 1, "Loader Fabric…"}));
}

// Entry 3 is allowed only on osx, so a Linux install skips it. Its position 3 is missing from the
// reported values, while the total stays 10, and the classpath is 1 + 9 + 8 = 18.
TEST_F(Install, SkippedLibrariesUseUpTheirPosition) {
    libraries() = ordered_json::array();
    for (int i = 0; i < 10; ++i) libraries().push_back(library(fmt::format("a:l{}:1", i), fmt::format("a/l{}.jar", i)));
    libraries()[3]["rules"] = {{{"action", "allow"}, {"os", {{"name", "osx"}}}}};
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    std::vector<std::uint64_t> done;
    for (const Call& call : calls_labelled("Bibliothèques…")) {
        EXPECT_EQ(call.total, 10u);
        done.push_back(call.done);
    }
    EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(result->classpath.size(), 1u + 9 + 8);
}

TEST_F(Install, UnusableLibraryEntriesAreSkipped) {
    // An artifact without a path gets one from its name: org.example:nopath:2.0 becomes
    // org/example/nopath/2.0/nopath-2.0.jar.
    auto without_path = library("org.example:nopath:2.0", "ignored");
    without_path["downloads"]["artifact"].erase("path");
    without_path["downloads"]["artifact"]["url"] = server.url("/libs/nopath.jar");
    server.route("/libs/nopath.jar", reply(200, "jar"));
    auto plain_http = library("a:http:1", "a/http.jar");
    plain_http["downloads"]["artifact"]["url"] = "http://127.0.0.1:1/a/http.jar";
    // The address stays clean so that only the path can refuse it.
    auto nul_in_path = library("a:nul:1", "a/nul.jar");
    // The s suffix keeps the NUL inside the std::string; a plain literal would end at it.
    nul_in_path["downloads"]["artifact"]["path"] = "a/\0x.jar"s;
    auto no_artifact = library("a:none:1", "a/none.jar");
    no_artifact["downloads"].erase("artifact");
    // Of these eight entries, only the path-less one and a/ok.jar are usable. Unlike the
    // rule-skipped entry, the dropped ones make no progress call at all.
    libraries() = ordered_json::array({library("a:up:1", "../../../escaped.jar"),
                                       library("a:abs:1", "/abs/x.jar"),
                                       library("a:drive:1", "C:/x.jar"), nul_in_path, plain_http,
                                       no_artifact, without_path, library("a:ok:1", "a/ok.jar")});
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    ASSERT_EQ(result->classpath.size(), 1u + 2 + 8);
    EXPECT_EQ(result->classpath[1], libraries_dir() / "org/example/nopath/2.0/nopath-2.0.jar");
    EXPECT_EQ(result->classpath[2], libraries_dir() / "a/ok.jar");
    EXPECT_EQ(calls_labelled("Bibliothèques…").size(), 2u);
    EXPECT_FALSE(fs::exists(sandbox.data_home() / "escaped.jar"));
    EXPECT_FALSE(fs::exists("/abs/x.jar"));
}

// The record's one entry shares its path with the loader's asm library. The path therefore stands
// twice in the classpath, but the server sees a single request across both sources.
TEST_F(Install, LibraryNamedTwiceStandsTwiceAndIsFetchedOnce) {
    const std::string shared = "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar";
    libraries() = ordered_json::array({library("org.ow2.asm:asm:9.7.1", shared)});
    auto result = install();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->classpath[1], libraries_dir() / shared);
    EXPECT_EQ(result->classpath[2], libraries_dir() / shared);
    EXPECT_EQ(server.count("/libs/" + shared) + server.count("/maven.fabricmc.net/" + shared), 1u);
}

// With 101 assets, reports come at multiples of 50. Position 50 holds a bad hash and reports
// nothing, so only 0 and 100 remain. 101 - 3 bad entries = 98 stored objects.
TEST_F(Install, AssetsAreReportedEveryFiftiethPositionAndBadHashesSkipped) {
    mirror.generate_assets(101);
    auto& objects = mirror.asset_index()["objects"];
    objects["generated/00050"]["hash"] = "a";                  // too short
    objects["generated/00051"]["hash"] = "../../../../../x";     // leaves the folder
    objects["generated/00052"]["hash"] = 7;                    // not a text
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(calls_labelled("Ressources (assets)…"),
              (std::vector<Call>{{0, 101, "Ressources (assets)…"}, {100, 101, "Ressources (assets)…"}}));
    std::size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(assets_dir() / "objects")) stored += entry.is_regular_file();
    EXPECT_EQ(stored, 98u);
    EXPECT_FALSE(fs::exists(sandbox.root() / "x"));
}

// Upper case before lower case, a name before its longer forms, '.' before digits, UTF-8 after
// ASCII: the index lists them in another order.
TEST_F(Install, AssetObjectsAreTakenInByteOrderOfTheirNames) {
    // In byte order "Z" (0x5A) comes first, "sounds" precedes "sounds/a.ogg", '.' (0x2E) sorts
    // before '0' (0x30), and "é" (lead byte 0xC3) comes last.
    const std::vector<std::string> index_order = {
        "sounds/b.ogg",        "é.txt",         "sounds/a.ogg", "Z.png",
        "sounds/a.ogg.mcmeta", "sounds/a0.ogg", "sounds",       "icons/~"};
    ordered_json objects = ordered_json::object();
    std::map<std::string, std::string> name_of_request;
    for (const std::string& name : index_order) {
        const std::string hash = sha1_hex(testing::provision::stand_in_bytes(name));
        objects[name] = {{"hash", hash}};
        // Objects are requested as /<first two hash characters>/<hash>; this map turns each
        // request path back into its asset name.
        name_of_request["/" + hash.substr(0, 2) + "/" + hash] = name;
    }
    mirror.asset_index()["objects"] = std::move(objects);
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();

    std::vector<std::string> fetched;
    for (const auto& request : server.received()) {
        if (auto found = name_of_request.find(request.path); found != name_of_request.end())
            fetched.push_back(found->second);
    }
    EXPECT_EQ(fetched, (std::vector<std::string>{"Z.png", "icons/~", "sounds", "sounds/a.ogg",
                                                 "sounds/a.ogg.mcmeta", "sounds/a0.ogg",
                                                 "sounds/b.ogg", "é.txt"}));
}

// An index without "objects" skips the asset stage entirely and still reaches the loader stage.
TEST_F(Install, IndexWithoutObjectsGoesOnToFabric) {
    mirror.asset_index().erase("objects");
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_TRUE(calls_labelled("Ressources (assets)…").empty());
    EXPECT_EQ(progress.calls.back().label, "Loader Fabric…");
}

TEST_F(Install, UnusableAssetIndexIdBecomesLegacy) {
    // A path leaving the folder, a number, a drive-like name and a text holding a NUL each fall
    // back to the id "legacy", stored as legacy.json.
    for (const ordered_json& id : {ordered_json("../../outside"), ordered_json(30),
                                   ordered_json("C:x"), ordered_json("..\0"s)}) {
        testing::Sandbox own_folder;
        mirror.version_record()["assetIndex"]["id"] = id;
        auto result = install();
        ASSERT_TRUE(result) << result.error().chain_text();
        EXPECT_EQ(result->asset_index, "legacy") << id;
        EXPECT_TRUE(fs::is_regular_file(assets_dir() / "indexes" / "legacy.json")) << id;
    }
}

// Each case edits and serves its own GameMirror in its own sandbox and expects the exact error
// text.
TEST_F(Install, DocumentFaultsEndTheInstallationWithTheirMessage) {
    const struct {
        const char* what;
        std::function<void(GameMirror&)> edit;
        const char* message;
    } cases[] = {
        {"first matching version has no address",
         [](GameMirror& m) {
             // The matching version loses its url while a complete copy is appended after it. The
             // install still fails, so only the first match is used.
             auto& versions = m.version_manifest()["versions"];
             ordered_json later;
             for (auto& v : versions) {
                 if (v["id"] == "26.1.2") later = v;
             }
             for (auto& v : versions) {
                 if (v["id"] == "26.1.2") v.erase("url");
             }
             versions.push_back(later);
         },
         "version 26.1.2 introuvable chez Mojang"},
        {"version record address not https",
         [](GameMirror& m) {
             for (auto& v : m.version_manifest()["versions"]) {
                 if (v["id"] == "26.1.2") v["url"] = "http://127.0.0.1:1/26.1.2.json";
             }
         },
         "version 26.1.2 introuvable chez Mojang"},
        {"version missing",
         [](GameMirror& m) {
             auto& versions = m.version_manifest()["versions"];
             for (auto it = versions.begin(); it != versions.end();) it = (*it)["id"] == "26.1.2" ? versions.erase(it) : it + 1;
         },
         "version 26.1.2 introuvable chez Mojang"},
        {"versions not an array", [](GameMirror& m) { m.version_manifest()["versions"] = ordered_json::object(); },
         "version 26.1.2 introuvable chez Mojang"},
        {"no client address", [](GameMirror& m) { m.version_record()["downloads"].erase("client"); },
         "client url manquante"},
        {"client address not a text", [](GameMirror& m) { m.version_record()["downloads"]["client"]["url"] = 1; },
         "client url manquante"},
        {"no asset index", [](GameMirror& m) { m.version_record().erase("assetIndex"); }, "assetIndex url manquante"},
        {"asset index address not https",
         [](GameMirror& m) { m.version_record()["assetIndex"]["url"] = "ftp://127.0.0.1/30.json"; },
         "assetIndex url manquante"},
    };
    for (const auto& c : cases) {
        testing::Sandbox own_folder;
        GameMirror edited(server);
        c.edit(edited);
        edited.serve();
        // The progress callback does nothing; only the error matters here.
        auto result = install_game(client, testing::provision::server_endpoints(server),
                                   [](std::uint64_t, std::uint64_t, const std::string&) {});
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().chain_text(), c.message) << c.what;
    }
}

// The added loader library answers 404. The error has exactly two entries: the library's name,
// then the cause, which mentions the status.
TEST_F(Install, FailedFabricLibraryNamesItselfWithTheCause) {
    auto& fabric = mirror.fabric_profile()["libraries"];
    fabric.push_back({{"name", "org.example:missing:1.0"}, {"url", server.url("/maven.fabricmc.net/")}});
    mirror.serve();
    server.route("/maven.fabricmc.net/org/example/missing/1.0/missing-1.0.jar", reply(404, "gone"));
    auto result = install_served();
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().chain().size(), 2u) << result.error().chain_text();
    EXPECT_EQ(result.error().outermost(), "lib fabric org.example:missing:1.0");
    EXPECT_NE(result.error().chain()[1].find("404"), std::string::npos) << result.error().chain_text();
}

TEST_F(Install, FabricRepositoryAddresses) {
    auto& fabric = mirror.fabric_profile()["libraries"];
    // Repeated trailing slashes collapse, giving /repo/org/...; the empty url, the plain http url,
    // the two-part name and the numeric name are all dropped. The classpath is 1 + 61 + 1.
    fabric = ordered_json::array({{{"name", "org.example:slashes:1.0"}, {"url", server.url("/repo///")}},
                                  {{"name", "org.example:empty:1.0"}, {"url", ""}},
                                  {{"name", "org.example:plain:1.0"}, {"url", "http://127.0.0.1:1/"}},
                                  {{"name", "org.example:short"}},
                                  {{"name", 5}}});
    server.route("/repo/org/example/slashes/1.0/slashes-1.0.jar", reply(200, "jar"));
    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(server.count("/repo/org/example/slashes/1.0/slashes-1.0.jar"), 1u);
    EXPECT_EQ(result->classpath.back(), libraries_dir() / "org/example/slashes/1.0/slashes-1.0.jar");
    EXPECT_EQ(result->classpath.size(), 1u + 61 + 1);
}

TEST_F(Install, ProfileWithoutMainClassUsesKnot) {
    // A mainClass that is not a text falls back to the default class.
    mirror.fabric_profile()["mainClass"] = ordered_json::object();
    auto result = install();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

// A folder standing at the jar path counts as installed, and the install leaves it as it is.
TEST_F(Install, WhateverStandsAtAPathCountsAsPresent) {
    ASSERT_TRUE(files::create_dirs(versions_dir() / "26.1.2" / "26.1.2.jar"));
    EXPECT_TRUE(is_game_installed());
    ASSERT_TRUE(install());
    EXPECT_TRUE(fs::is_directory(versions_dir() / "26.1.2" / "26.1.2.jar"));
}

TEST_F(Install, StoredIndexIsNeverFetchedAgain) {
    // The stored index is cut short. Both runs must fail on it without fetching 30.json again.
    sandbox.write("data/VantoraLauncher/game/assets/indexes/30.json", R"({"objects":{"a":{"hash")");
    for (int run = 0; run < 2; ++run) {
        auto result = install();
        ASSERT_FALSE(result);
    }
    for (const auto& received : server.received()) EXPECT_FALSE(received.path.ends_with("/30.json")) << received.path;
}

TEST_F(Install, CutShortDownloadLeavesNothingAtTheFinalPath) {
    mirror.serve();
    // The route is the client url minus the server's base address. Routing it after serving
    // replaces the mirror's reply with one cut short.
    const std::string client_path = mirror.version_record()["downloads"]["client"]["url"].get<std::string>().substr(
        server.base_url().size());
    testing::Reply broken = reply(200, std::string(4096, 'j'), "application/java-archive");
    broken.cut_short = true;
    server.route(client_path, broken);
    auto failed = install_served();
    ASSERT_FALSE(failed);
    EXPECT_FALSE(is_game_installed());
    // The version folder stays empty, so no temporary survives the failed download.
    EXPECT_TRUE(fs::is_empty(versions_dir() / "26.1.2"));

    // install() serves the mirror again, which restores the whole client reply, so the repair
    // succeeds.
    auto repaired = install();
    ASSERT_TRUE(repaired) << repaired.error().chain_text();
    EXPECT_TRUE(is_game_installed());
}

// Temporaries that stopped writers left in the folders the installation writes into go, even
// those whose target is never written again: an earlier game version's asset index, an object the
// index no longer names. A live writer's temporary and a link named like one stay.
TEST_F(Install, ClearsStoppedWritersTemporariesOfTargetsItNeverWrites) {
    // Temporaries are named ".<target>.tmp-<n>-<m>". dropped_object is the first two hash
    // characters plus 38 zeros, a 40-character name in the same object folder.
    const std::string hash =
        mirror.asset_index()["objects"].begin().value()["hash"].get<std::string>();
    const fs::path indexes = assets_dir() / "indexes";
    const fs::path objects = assets_dir() / "objects" / hash.substr(0, 2);
    const std::string dropped_object = hash.substr(0, 2) + std::string(38, '0');
    // sandbox.write takes a path relative to the root, so the absolute paths are made relative
    // first.
    auto put = [&](const fs::path& path, const std::string& content) {
        return sandbox.write(path.lexically_relative(sandbox.root()), content);
    };
    const fs::path stale_index = put(indexes / ".29.json.tmp-4242-0", "{\"objects\":{\"a");
    const fs::path stale_object =
        put(objects / fmt::format(".{}.tmp-4242-1", dropped_object), "partial");
    const fs::path live = put(indexes / ".31.json.tmp-4243-0", "being written");
    // The exclusive lock marks the writer of .31.json as live, so its file must survive the
    // cleanup.
    const testing::HeldLock writer(live);
    ASSERT_TRUE(writer.acquire(LOCK_EX));
    const fs::path linked = sandbox.write("linked", "kept");
    const fs::path link = objects / fmt::format(".{}.tmp-7-7", dropped_object);
    // The link is named like a temporary; the cleanup must leave both the link and its target
    // alone.
    fs::create_symlink(linked, link);

    auto result = install();
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_TRUE(fs::is_regular_file(indexes / "30.json"));
    EXPECT_TRUE(fs::is_regular_file(objects / hash));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale_index))) << stale_index;
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale_object))) << stale_object;
    EXPECT_EQ(files::read_file(live).value(), "being written");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(files::read_file(linked).value(), "kept");
}

TEST_F(Install, UnreachableServicesFailWithTheClientsError) {
    auto endpoints = testing::provision::server_endpoints(server);
    // Port 1 on the local host refuses the connection, so the very first request fails.
    endpoints.mojang_meta = "https://127.0.0.1:1";
    auto result = install_game(client, endpoints, [](std::uint64_t, std::uint64_t, const std::string&) {});
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().outermost().empty());
}

}  // namespace
}  // namespace vantora
