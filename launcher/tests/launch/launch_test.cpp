/*
 * Checks how the game is started. java_arguments must build the full command line from an
 * installation, a session, a config and the folders. natives_file_name must reduce archive entry
 * names to a flat file name. extract_natives must copy platform libraries out of classpath jars,
 * which are built in memory as zips. launch_game must extract natives and then start a recording
 * Java script in the game folder. The LaunchGame tests read back the script's recorded arguments
 * and folder, then release it and check its exit status.
 */
#include "launch/launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/data_dir.hpp"
#include "launch/archive_builder.hpp"
#include "launch/java_stand_in.hpp"
#include "provision/java.hpp"
#include "support/read_back.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_current_folder.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::slurp;
using testing::launch::build_zip;
using testing::launch::ZipItem;
using testing::launch::ZipMethod;

// Maps the name of each entry directly inside the folder, not below it, to its contents. This lets
// a test compare the whole natives folder with one map.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] = slurp(entry.path());
    return out;
}

// The argument templates the installation hands over.
const std::vector<std::string> game_templates = {"--username",    "${auth_player_name}",
                                                 "--version",     "26.1.2",
                                                 "--gameDir",     "${game_directory}",
                                                 "--assetsDir",   "${assets_root}",
                                                 "--assetIndex",  "29",
                                                 "--uuid",        "${auth_uuid}",
                                                 "--accessToken", "${auth_access_token}",
                                                 "--userType",    "msa",
                                                 "--versionType", "release"};

// The classpath repeats "/g/libraries/a b/x.jar", and that path contains a space. The expected
// command lines show that java_arguments keeps duplicates and order and never splits an entry on
// spaces.
InstallResult known_install() {
    InstallResult install;
    install.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    install.classpath = {"/g/versions/26.1.2/26.1.2.jar", "/g/libraries/a b/x.jar",
                         "/g/libraries/x.jar", "/g/libraries/a b/x.jar"};
    install.client_jar = install.classpath.front();
    install.asset_index = "29";
    install.game_args = game_templates;
    return install;
}

// The fields are name, uuid and token, in the order the expected command line substitutes them.
// The token's spaces check that it stays a single argument.
const Session player{"Steve", "0123-abcd", "token with spaces"};
// These folders fill ${game_directory}, ${assets_root} and the -Djava.library.path value, in that
// order.
const GameFolders folders{"/data/game", "/data/game/assets", "/data/game/natives"};

Config with_ram(std::uint32_t ram_mb) {
    Config config;
    config.ram_mb = ram_mb;
    return config;
}

// Fixes the argument order: heap flags, library path, -cp with the joined classpath, main class,
// the substituted game templates, then --quickPlayMultiplayer host:port. Only the classpath
// separator changes between platforms.
std::vector<std::string> expected_command_line(const std::string& classpath) {
    return {"-Xmx4096M",
            "-Xms2048M",
            "-Djava.library.path=/data/game/natives",
            "-cp",
            classpath,
            "net.fabricmc.loader.impl.launch.knot.KnotClient",
            "--username",
            "Steve",
            "--version",
            "26.1.2",
            "--gameDir",
            "/data/game",
            "--assetsDir",
            "/data/game/assets",
            "--assetIndex",
            "29",
            "--uuid",
            "0123-abcd",
            "--accessToken",
            "token with spaces",
            "--userType",
            "msa",
            "--versionType",
            "release",
            "--quickPlayMultiplayer",
            "kelvar.vantora.net:25565"};
}

// The Linux table joins classpath entries with ':' and the Windows table joins them with ';'. The
// rest of the command line is the same for both.
TEST(JavaArguments, TheWholeCommandLineOnBothPlatforms) {
    EXPECT_EQ(java_arguments(known_install(), player, with_ram(4096), folders, "kelvar.vantora.net",
                             25565, platform_table(Os::linux)),
              expected_command_line("/g/versions/26.1.2/26.1.2.jar:/g/libraries/a "
                                    "b/x.jar:/g/libraries/x.jar:/g/libraries/a b/x.jar"));
    EXPECT_EQ(java_arguments(known_install(), player, with_ram(4096), folders, "kelvar.vantora.net",
                             25565, platform_table(Os::windows)),
              expected_command_line("/g/versions/26.1.2/26.1.2.jar;/g/libraries/a "
                                    "b/x.jar;/g/libraries/x.jar;/g/libraries/a b/x.jar"));
}

// -Xmx is ram_mb unchanged. -Xms is half of ram_mb, rounded down, but never below 512. So 4097
// gives 2048, 1027 gives 513, 1025 gives 512, and both 600 and 0 give 512.
TEST(JavaArguments, HeapFigures) {
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> cases = {
        {4096, "-Xmx4096M", "-Xms2048M"}, {4097, "-Xmx4097M", "-Xms2048M"},
        {1027, "-Xmx1027M", "-Xms513M"},  {1025, "-Xmx1025M", "-Xms512M"},
        {1024, "-Xmx1024M", "-Xms512M"},  {600, "-Xmx600M", "-Xms512M"},
        {0, "-Xmx0M", "-Xms512M"},
    };
    for (const auto& [ram, max, initial] : cases) {
        // No platform table is passed, so the default argument is used. Only the two heap flags
        // are checked.
        const auto args = java_arguments(known_install(), player, with_ram(ram), folders, "h", 1);
        EXPECT_EQ(args[0], max);
        EXPECT_EQ(args[1], initial);
    }
}

// Placeholders are replaced wherever they occur, even twice in one argument. Unknown placeholders
// and empty strings pass through unchanged.
TEST(JavaArguments, TemplatesAndServerArgument) {
    InstallResult install = known_install();
    install.game_args = {"${auth_player_name}:${auth_uuid}", "${assets_root}${assets_root}",
                         "plain", "${unknown}", ""};
    install.classpath.clear();
    // An empty classpath still yields an argument after -cp, as an empty string. An empty host
    // still gives the server argument ":25565".
    const auto args = java_arguments(install, player, with_ram(2048), folders, "", 25565);
    // Skips the five fixed arguments: -Xmx, -Xms, the library path, -cp and the classpath.
    const std::vector<std::string> tail(args.begin() + 5, args.end());
    EXPECT_EQ(args[4], "");
    EXPECT_EQ(tail, (std::vector<std::string>{
                        install.main_class, "Steve:0123-abcd", "/data/game/assets/data/game/assets",
                        "plain", "${unknown}", "", "--quickPlayMultiplayer", ":25565"}));
    // Port 0 is written as is, so the host and port are joined without any check on the port.
    EXPECT_EQ(java_arguments(install, player, with_ram(2048), folders, "10.0.0.1", 0).back(),
              "10.0.0.1:0");
}

// Both '/' and '\' separate components, and drive-letter and UNC server/share prefixes are
// dropped. A name with no file component, one ending in "..", or one containing a control
// character gives nullopt.
TEST(NativesFileName, TakesTheLastComponentUnderWindowsRules) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"x.dll", "x.dll"},
        {"a/b/c.dll", "c.dll"},
        {"a\\b\\c.dll", "c.dll"},
        {"lib/META-INF/x.dll", "x.dll"},
        {"C:x.dll", "x.dll"},
        {"C:\\x.dll", "x.dll"},
        {"\\\\server\\share\\dir\\x.dll", "x.dll"},
        {"//server/share/x.dll", "x.dll"},
        {"\\\\server\\share", std::nullopt},
        {"C:", std::nullopt},
        {"a/..", std::nullopt},
        {"", std::nullopt},
        // A control character anywhere: the write would stop at the NUL, and natives/.. is the
        // game folder.
        {"lib/..\0.so"s, std::nullopt},
        {"lib/\0.so"s, std::nullopt},
        {"lib/a\x01.so", std::nullopt},
        {"li\0b/x.so"s, std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(natives_file_name(name), expected) << name;
}

// Each test gets its own sandbox. natives_dir() resolves inside it, as the stale.so path below
// shows. jar() writes a built zip under jars/ and returns its path.
class Natives : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;

    fs::path jar(const std::string& name, const std::vector<ZipItem>& items) {
        return sandbox.write("jars/" + name, build_zip(items));
    }
};

// Only jars whose file name holds the lower-case "natives-linux" are opened, which includes the
// -arm64 one. The capitalised and underscore jars are not opened. The junk jar and the missing jar
// are skipped without failing.
TEST_F(Natives, ExtractsOnlyNativeLibrariesOfNativesJarsFlat) {
    const std::vector<fs::path> classpath = {
        jar("client.jar", {{.name = "client.so", .content = "not a natives jar"}}),
        jar("lwjgl-3.3.3-natives-linux.jar",
            {{.name = "META-INF/meta.so", .content = "m"},
             {.name = "lib/META-INF/y.so", .content = "y"},
             {.name = "a/b/c.so", .content = "c-first"},
             {.name = "a\\b\\d.so", .content = "d", .method = ZipMethod::deflate},
             {.name = "upper.SO", .content = "u"},
             {.name = "x.so.txt", .content = "t"},
             {.name = "x.jnilib", .content = "j"},
             {.name = "x.dll", .content = "dll", .method = ZipMethod::xz},
             {.name = "mac.dylib", .content = "mac", .method = ZipMethod::zstd},
             {.name = "folder.so/", .content = ""},
             {.name = "unreadable.so", .content = "q", .method = ZipMethod::deflate64},
             {.name = "partial.so", .content = "partial", .corrupt_crc = true}}),
        jar("lwjgl-natives-linux-arm64.jar", {{.name = "c.so", .content = "c-later"}}),
        jar("lwjgl-Natives-Linux.jar", {{.name = "case.so", .content = "x"}}),
        jar("lwjgl-natives_linux.jar", {{.name = "underscore.so", .content = "x"}}),
        sandbox.write("jars/junk-natives-linux.jar", "not a zip"),
        sandbox.root() / "jars/missing-natives-linux.jar",
        jar("last-natives-linux.jar", {{.name = "last.so", .content = "z"}}),
    };
    // A file left from an earlier run must survive. Extraction does not empty the folder first.
    sandbox.write("data/VantoraLauncher/game/natives/stale.so", "from an older launch");

    // Extraction must succeed even though one jar is not a zip, one does not exist and one entry
    // cannot be decompressed.
    ASSERT_TRUE(extract_natives(classpath, platform_table(Os::linux)));
    // Expected results. Top-level META-INF entries, upper-case .SO, .so.txt, .jnilib and folder
    // entries are left out, and so is the deflate64 entry that cannot be read. Paths are
    // flattened. .dll and .dylib are taken even on Linux. The entry with a bad CRC is still
    // written. The later c.so overwrites the earlier one.
    EXPECT_EQ(folder_files(natives_dir()), (std::map<std::string, std::string>{
                                               {"y.so", "y"},
                                               {"c.so", "c-later"},
                                               {"d.so", "d"},
                                               {"x.dll", "dll"},
                                               {"mac.dylib", "mac"},
                                               {"partial.so", "partial"},
                                               {"last.so", "z"},
                                               {"stale.so", "from an older launch"},
                                           }));

    // A library deleted by hand comes back at the next launch.
    fs::remove(natives_dir() / "y.so");
    // A second run must write the deleted file again, so jars are not skipped just because an
    // earlier run extracted them.
    ASSERT_TRUE(extract_natives(classpath, platform_table(Os::linux)));
    EXPECT_EQ(slurp(natives_dir() / "y.so"), "y");
}

// With the Windows table, only the natives-windows jar is read. The Linux jar's lin.so must not
// appear.
TEST_F(Natives, PicksThePlatformsJars) {
    const std::vector<fs::path> classpath = {
        jar("lwjgl-natives-windows.jar", {{.name = "win.dll", .content = "w"}}),
        jar("lwjgl-natives-linux.jar", {{.name = "lin.so", .content = "l"}}),
    };
    ASSERT_TRUE(extract_natives(classpath, platform_table(Os::windows)));
    EXPECT_EQ(folder_files(natives_dir()), (std::map<std::string, std::string>{{"win.dll", "w"}}));
}

// A plain file where the game folder belongs makes the natives folder impossible to create. This
// is the only case here where extract_natives reports failure, even with an empty classpath.
TEST_F(Natives, FailsOnlyWhenTheFolderCannotBeMade) {
    sandbox.write("data/VantoraLauncher/game", "a file where the game folder belongs");
    EXPECT_FALSE(extract_natives({}));
}

// Each test gets a recording Java script at java/bin/java that writes to <sandbox>/launch.
// TearDown releases it, so a child still waiting can exit even when an assertion ends the test
// early.
class LaunchGame : public ::testing::Test {
  protected:
    testing::Sandbox sandbox;
    fs::path record = sandbox.root() / "launch";
    fs::path java =
        sandbox.write_script("java/bin/java", testing::launch::recording_java_script(record));

    void TearDown() override { testing::launch::release_launch(record); }
};

TEST_F(LaunchGame, StartsJavaInTheGameFolderWithTheCommandLine) {
    InstallResult install = known_install();
    install.classpath = {sandbox.write("data/VantoraLauncher/game/libraries/natives-linux.jar",
                                       build_zip({{.name = "libgame.so", .content = "native"}}))};
    // Uses a real jar in the libraries folder, so this launch also extracts natives before
    // starting Java.
    auto child = launch_game(install, player, with_ram(4096), java.string(), "play.example", 25570);
    ASSERT_TRUE(child) << child.error().chain_text();
    EXPECT_GT(child->pid(), 0u);

    const auto launched = testing::launch::wait_for_launch(record);
    // Canonical paths are compared because the recorded pwd and game_dir() may spell the same
    // folder differently.
    EXPECT_EQ(fs::canonical(launched.working_dir), fs::canonical(game_dir()));
    const GameFolders real{game_dir(), assets_dir(), natives_dir()};
    // The recorded arguments must equal java_arguments called with the real folders, so
    // launch_game adds and drops nothing.
    EXPECT_EQ(launched.args,
              java_arguments(install, player, with_ram(4096), real, "play.example", 25570));
    // 6 fixed arguments, the 18 game templates and the 2 server arguments.
    EXPECT_EQ(launched.args.size(), 6u + 18u + 2u);
    EXPECT_EQ(slurp(natives_dir() / "libgame.so"), "native");

    testing::launch::release_launch(record);
    // Once released, the script exits with status 0, and wait() returns that status.
    EXPECT_EQ(child->wait(), 0);
}

// A missing classpath jar is skipped during extraction and does not stop Java from starting.
TEST_F(LaunchGame, AMissingJarDoesNotStopTheLaunch) {
    InstallResult install = known_install();
    install.classpath = {sandbox.root() / "gone-natives-linux.jar"};
    auto child = launch_game(install, player, with_ram(1024), java.string(), "h", 25565);
    ASSERT_TRUE(child) << child.error().chain_text();
    testing::launch::release_launch(record);
    EXPECT_EQ(child->wait(), 0);
}

// Natives are extracted before Java is started, so n.so exists even though the start fails. The
// outermost error message carries the missing Java path.
TEST_F(LaunchGame, AJavaThatCannotStartFailsAfterTheNatives) {
    InstallResult install = known_install();
    install.classpath = {
        sandbox.write("jars/natives-linux.jar", build_zip({{.name = "n.so", .content = "n"}}))};
    const fs::path missing = sandbox.root() / "no-java/bin/java";
    auto child = launch_game(install, player, with_ram(1024), missing.string(), "h", 25565);
    ASSERT_FALSE(child);
    EXPECT_TRUE(child.error().outermost().starts_with("échec du lancement de Java: "));
    EXPECT_NE(child.error().outermost().find(missing.string()), std::string::npos);
    EXPECT_TRUE(fs::exists(natives_dir() / "n.so"));
}

// The probe runs a relative Java from the launcher's folder; the start, made in the game folder,
// must name the same file.
TEST_F(LaunchGame, ARelativeJavaStartsTheFileTheProbeAccepted) {
    // For the rest of this test the current folder is the sandbox, so "java/bin/java" names the
    // recording script. The start happens in the game folder, so the recorded working folder also
    // shows that the relative path was resolved before leaving the current folder.
    testing::ScopedCurrentFolder in_sandbox(sandbox.root());
    const std::string relative = "java/bin/java";
    ASSERT_TRUE(java_works(relative));
    auto child = launch_game(known_install(), player, with_ram(1024), relative, "h", 25565);
    ASSERT_TRUE(child) << child.error().chain_text();
    EXPECT_EQ(fs::canonical(testing::launch::wait_for_launch(record).working_dir),
              fs::canonical(game_dir()));
    testing::launch::release_launch(record);
    EXPECT_EQ(child->wait(), 0);
}

// With the natives folder impossible to create, launch_game fails before starting Java. The error
// is not the Java start error, and no launch is recorded within 300 ms.
TEST_F(LaunchGame, ANativesFolderThatCannotBeMadeStartsNothing) {
    sandbox.write("data/VantoraLauncher/game", "a file where the game folder belongs");
    auto child = launch_game(known_install(), player, with_ram(1024), java.string(), "h", 25565);
    ASSERT_FALSE(child);
    EXPECT_FALSE(child.error().outermost().starts_with("échec du lancement de Java"));
    EXPECT_TRUE(
        testing::launch::wait_for_launch(record, std::chrono::milliseconds(300)).args.empty());
}

}  // namespace
}  // namespace vantora
