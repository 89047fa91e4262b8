/*
 * Tests for where the data folder lies and for creating its game folders. choose_base_folder is
 * checked as a pure function over three candidate folders, taken in order: the data-home variable,
 * HOME and the passwd entry. The path helpers are then checked against the environment the Sandbox
 * sets up, including changes made during a test. ensure_data_dirs is tested for repeat runs and
 * for a file standing where a folder must go.
 */
#include "core/data_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/sandbox.hpp"

namespace vantora {
namespace {

using testing::Sandbox;

// choices holds the three candidates in priority order; expected is the folder that must be
// chosen.
struct BaseCase {
    const char* title;
    BaseFolderChoices choices;
    fs::path expected;
};

class ChooseBaseFolder : public ::testing::TestWithParam<BaseCase> {};

// Only an absolute, non-empty candidate counts. The first candidate is used as it is, while HOME
// and the passwd folder get ".local/share" appended.
TEST_P(ChooseBaseFolder, TakesTheFirstUsableChoice) {
    EXPECT_EQ(choose_base_folder(GetParam().choices), GetParam().expected);
}

// "rel/data" is relative and is skipped in favour of HOME. With nothing usable, even when all
// three values are relative, the result is ".".
INSTANTIATE_TEST_SUITE_P(
    Choices, ChooseBaseFolder,
    ::testing::Values(
        BaseCase{"xdg_absolute", {"/x/data", "/home/u", "/pw"}, "/x/data"},
        BaseCase{
            "xdg_relative_falls_to_home", {"rel/data", "/home/u", "/pw"}, "/home/u/.local/share"},
        BaseCase{"xdg_empty_falls_to_home", {"", "/home/u", "/pw"}, "/home/u/.local/share"},
        BaseCase{"xdg_unset", {std::nullopt, "/home/u", "/pw"}, "/home/u/.local/share"},
        BaseCase{"home_empty_falls_to_passwd", {std::nullopt, "", "/pw"}, "/pw/.local/share"},
        BaseCase{"home_unset", {std::nullopt, std::nullopt, "/pw"}, "/pw/.local/share"},
        BaseCase{"nothing_gives_current_folder", {std::nullopt, std::nullopt, std::nullopt}, "."},
        BaseCase{"only_relative_values", {"a", "b", "c"}, "."}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// Every helper is a fixed path under data_root_dir(), and the game content sits one level lower,
// under game/.
TEST(DataRoot, FixedLayoutUnderTheDataHome) {
    Sandbox sandbox;
    const fs::path root = sandbox.data_root();
    ASSERT_EQ(data_root_dir(), root);

    // Each pair holds a helper, wrapped so that all twelve can share one loop, and the path that
    // helper must return.
    const std::pair<std::function<fs::path()>, fs::path> layout[] = {
        {config_path, root / "config.json"},
        {auth_path, root / "auth.json"},
        {installed_pack_path, root / "installed_pack.json"},
        {runtime_dir, root / "runtime"},
        {runtime_lock_path, root / "runtime.lock"},
        {apps_dir, root / "apps"},
        {game_dir, root / "game"},
        {mods_dir, root / "game" / "mods"},
        {versions_dir, root / "game" / "versions"},
        {libraries_dir, root / "game" / "libraries"},
        {assets_dir, root / "game" / "assets"},
        {natives_dir, root / "game" / "natives"},
    };
    for (const auto& [helper, expected] : layout) EXPECT_EQ(helper(), expected);
    // Computing paths must have no side effect on the disk.
    EXPECT_FALSE(fs::exists(root)) << "the path helpers create nothing";
}

// The helpers must read the environment on each call: the data root changes as soon as a variable
// is overwritten.
TEST(DataRoot, FollowsTheEnvironmentAtEveryCall) {
    Sandbox sandbox;
    const fs::path other = sandbox.root() / "other";
    ASSERT_EQ(setenv("XDG_DATA_HOME", other.c_str(), 1), 0);
    EXPECT_EQ(config_path(), other / "VantoraLauncher" / "config.json");

    // A relative data-home value is ignored, so the root falls back to HOME/.local/share plus the
    // launcher's folder.
    ASSERT_EQ(setenv("XDG_DATA_HOME", "relative/data", 1), 0);
    const fs::path home = sandbox.root() / "home";
    ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
    EXPECT_EQ(data_root_dir(), home / ".local" / "share" / "VantoraLauncher");
}

// With both variables unset, the only remaining source is the home folder recorded for the current
// user id.
TEST(DataRoot, FallsBackToThePasswdHome) {
    Sandbox sandbox;
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(unsetenv("XDG_DATA_HOME"), 0);
    ASSERT_EQ(unsetenv("HOME"), 0);
    EXPECT_EQ(data_root_dir(), fs::path(entry->pw_dir) / ".local" / "share" / "VantoraLauncher");
}

// Same helper as in the config tests: parent folders are created first and bytes are written as
// given.
void write_text(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The five folders ensure_data_dirs must create under game_dir().
const char* const game_subfolders[] = {"mods", "versions", "libraries", "assets", "natives"};

// The second run must succeed and keep existing files. runtime/ and apps/ are not created here.
TEST(EnsureDataDirs, CreatesTheGameFoldersAndSucceedsAgain) {
    Sandbox sandbox;
    ASSERT_TRUE(ensure_data_dirs());
    for (const char* name : game_subfolders)
        EXPECT_TRUE(fs::is_directory(game_dir() / name)) << name;
    write_text(mods_dir() / "kept.jar", "jar");

    ASSERT_TRUE(ensure_data_dirs());
    EXPECT_TRUE(fs::exists(mods_dir() / "kept.jar"));
    EXPECT_FALSE(fs::exists(runtime_dir())) << "runtime is made by the step that fills it";
    EXPECT_FALSE(fs::exists(apps_dir())) << "apps is made by the step that fills it";
}

// A regular file at the game path makes the call fail with a message. The file is left untouched,
// while the data root itself has already been created.
TEST(EnsureDataDirs, StopsAtTheGameFolderWhenAFileStandsThere) {
    Sandbox sandbox;
    const fs::path game_file = game_dir();
    write_text(game_file, "not a folder");

    auto result = ensure_data_dirs();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().outermost().empty());
    EXPECT_TRUE(fs::is_regular_file(game_file));
    EXPECT_TRUE(fs::is_directory(data_root_dir()));
}

}  // namespace
}  // namespace vantora
