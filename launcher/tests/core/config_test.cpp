/*
 * Tests for reading and writing the settings file and for the two page commands that expose it.
 * Each test builds a Sandbox first, so config_path() and the other path helpers point into a
 * throwaway folder. The LoadConfig table feeds load_config file contents and expects either the
 * parsed values or the full defaults, with the file left unchanged. The SaveConfig tests pin the
 * exact text save_config writes, including failed and concurrent writes. The SettingsCommands
 * fixture sends get_config and set_config through command_handler with a RecordingShell and reads
 * back the answer each command settles.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "core/data_dir.hpp"
#include "support/recording_shell.hpp"
#include "support/sandbox.hpp"

namespace vantora {

// gtest looks up this overload by name in Config's namespace, so failed comparisons print the
// three fields instead of raw bytes; an empty java_path prints as null.
void PrintTo(const Config& c, std::ostream* os) {
    *os << "{" << c.ram_mb << ", " << (c.java_path ? *c.java_path : "null") << ", " << c.server
        << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::RecordingCall;
using testing::RecordingShell;
using testing::Sandbox;

// Creates the parent folders first so tests can place a file before anything else exists. Binary
// mode keeps "\r\n" and other bytes exactly as given, which the whitespace and byte-order-mark
// cases rely on.
void write_text(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Gives nullopt when the path cannot be opened, so a comparison with a string also fails when the
// file is missing rather than empty.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A value-initialised Config is the reference for "defaults": any file that load_config rejects
// must give exactly this.
const Config defaults{};

TEST(DefaultConfig, IsTheMainServerWithFourGigabytes) {
    EXPECT_EQ(defaults.ram_mb, 4096u);
    EXPECT_EQ(defaults.java_path, std::nullopt);
    EXPECT_EQ(defaults.server, "kelvar.vantora.net");
    EXPECT_EQ(default_server(), "kelvar.vantora.net");
}

// One row of the load table: title becomes the test name, file is the exact byte content written
// to config_path(), and expected is what load_config must return.
struct LoadCase {
    const char* title;
    std::string file;
    Config expected;
};

// Builds a Config from its three fields so that table rows stay on one line.
Config with(std::uint32_t ram_mb, std::optional<std::string> java_path, std::string server) {
    return Config{.ram_mb = ram_mb, .java_path = std::move(java_path), .server = std::move(server)};
}

class LoadConfig : public ::testing::TestWithParam<LoadCase> {};

// The second check reads the file back, so load_config must leave the file as it was even when it
// rejects the content or fills in missing keys.
TEST_P(LoadConfig, ReadsTheFileOrFallsBackToDefaultsWithoutTouchingIt) {
    Sandbox sandbox;
    write_text(config_path(), GetParam().file);
    EXPECT_EQ(load_config(), GetParam().expected);
    EXPECT_EQ(read_text(config_path()), GetParam().file);
}

// Rows up to "utf8_kept" are accepted: missing keys keep their default, unknown keys are skipped,
// and an array is read by position (ram, java_path, server). Every later row must fall back to the
// full defaults, even when some keys were valid, as in "ram_as_text_beside_valid_server". ram_mb
// must be a plain JSON integer from 0 to 4294967295, so 4096.0 and 4e3 are rejected.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfig,
    ::testing::Values(
        LoadCase{"full_object",
                 R"({"ram_mb":6144,"java_path":"/opt/java/bin/java","server":"torvane"})",
                 with(6144, "/opt/java/bin/java", "torvane")},
        LoadCase{"only_ram", R"({"ram_mb": 8192})", with(8192, std::nullopt, "kelvar.vantora.net")},
        LoadCase{"empty_object", "{}", defaults}, LoadCase{"empty_array", "[]", defaults},
        LoadCase{"white_space_around", " \t\r\n{\"ram_mb\":1}\n\n",
                 with(1, std::nullopt, "kelvar.vantora.net")},
        LoadCase{"ram_bounds", R"({"ram_mb":4294967295,"java_path":""})",
                 with(4294967295u, "", "kelvar.vantora.net")},
        LoadCase{"ram_zero", R"({"ram_mb":0})", with(0, std::nullopt, "kelvar.vantora.net")},
        LoadCase{"java_path_null", R"({"java_path":null,"server":"s"})",
                 with(4096, std::nullopt, "s")},
        LoadCase{"unknown_key_with_nested_value",
                 R"({"server":"kelvar","extra":[{"a":1},{"b":[null,{"c":"d"}]}]})",
                 with(4096, std::nullopt, "kelvar")},
        LoadCase{"keys_match_exactly", R"({"RAM_MB":1,"server":"x"})",
                 with(4096, std::nullopt, "x")},
        LoadCase{"escaped_key_matches", R"({"ram\u005fmb":7})",
                 with(7, std::nullopt, "kelvar.vantora.net")},
        LoadCase{"array_of_one", "[8192]", with(8192, std::nullopt, "kelvar.vantora.net")},
        LoadCase{"array_of_three", R"([1, "/j", "s"])", with(1, "/j", "s")},
        LoadCase{"utf8_kept", R"({"server":"Kelvar — café ·"})",
                 with(4096, std::nullopt, "Kelvar — café ·")},
        // Every fault below disregards the whole file.
        LoadCase{"ram_twice", R"({"ram_mb":1,"ram_mb":2})", defaults},
        LoadCase{"ram_as_text_beside_valid_server", R"({"ram_mb":"8192","server":"torvane"})",
                 defaults},
        LoadCase{"ram_negative", R"({"ram_mb":-1,"server":"s"})", defaults},
        LoadCase{"ram_too_large", R"({"ram_mb":4294967296,"server":"s"})", defaults},
        LoadCase{"ram_fraction", R"({"ram_mb":4096.5})", defaults},
        LoadCase{"ram_with_point_zero", R"({"ram_mb":4096.0})", defaults},
        LoadCase{"ram_exponent", R"({"ram_mb":4e3})", defaults},
        LoadCase{"ram_boolean", R"({"ram_mb":true})", defaults},
        LoadCase{"ram_null", R"({"ram_mb":null})", defaults},
        LoadCase{"server_null", R"({"ram_mb":1,"server":null})", defaults},
        LoadCase{"java_path_number", R"({"ram_mb":1,"java_path":5})", defaults},
        LoadCase{"array_of_four", R"([1, null, "s", 4])", defaults},
        LoadCase{"array_wrong_type", R"(["1"])", defaults},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBF{\"ram_mb\":1}", defaults},
        LoadCase{"trailing_text", R"({"ram_mb":1} x)", defaults},
        LoadCase{"two_values", R"({"ram_mb":1}{})", defaults},
        LoadCase{"truncated", R"({"ram_mb":1,)", defaults}, LoadCase{"empty_file", "", defaults},
        LoadCase{"top_level_string", R"("kelvar")", defaults},
        LoadCase{"invalid_utf8", "{\"ram_mb\":1,\"server\":\"\xFF\xFE\"}", defaults}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// With no file, load_config must not create the data root or any folder under it.
TEST(LoadConfigWithoutFile, GivesDefaultsAndCreatesNothing) {
    Sandbox sandbox;
    EXPECT_EQ(load_config(), defaults);
    EXPECT_FALSE(fs::exists(data_root_dir()));
}

// A folder at the file's path cannot be read as a file, and load_config treats it the same as a
// missing file, giving defaults.
TEST(LoadConfigWithoutFile, TreatsAnUnreadablePathAsMissing) {
    Sandbox sandbox;
    fs::create_directories(config_path());  // a folder where the file should be
    EXPECT_EQ(load_config(), defaults);
}

// The saved text uses two-space indentation, keys in field order, null for an absent java_path and
// no trailing newline. Saving also creates the game folders, so mods_dir exists afterwards.
TEST(SaveConfig, WritesTheIndentedFileAndCreatesTheFolders) {
    Sandbox sandbox;
    ASSERT_TRUE(save_config(with(6144, std::nullopt, "torvane")));
    EXPECT_EQ(read_text(config_path()),
              "{\n  \"ram_mb\": 6144,\n  \"java_path\": null,\n  \"server\": \"torvane\"\n}");
    EXPECT_TRUE(fs::is_directory(mods_dir())) << "the game folders are made on the way";
}

TEST(SaveConfig, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    Sandbox sandbox;
    const Config config = with(1, "C:\\Java \"25\"\n\x01", "Kelvar — café");
    ASSERT_TRUE(save_config(config));
    EXPECT_EQ(read_text(config_path()),
              "{\n  \"ram_mb\": 1,\n  \"java_path\": \"C:\\\\Java \\\"25\\\"\\n\\u0001\",\n"
              "  \"server\": \"Kelvar — café\"\n}");
    EXPECT_EQ(load_config(), config);
}

// Keys that save_config does not know, such as "hand_edited", are dropped, because the file is
// rewritten from the Config alone.
TEST(SaveConfig, ReplacesTheWholeFile) {
    Sandbox sandbox;
    write_text(config_path(), R"({"ram_mb":1,"hand_edited":true})");
    ASSERT_TRUE(save_config(with(2, "/j", "s")));
    EXPECT_EQ(read_text(config_path()),
              "{\n  \"ram_mb\": 2,\n  \"java_path\": \"/j\",\n  \"server\": \"s\"\n}");
}

// A non-empty folder at config_path() cannot be replaced by a file, so the save must fail.
// outermost() must carry a message for the caller to show.
TEST(SaveConfig, GivesTheFileSystemErrorWhenItCannotWrite) {
    Sandbox sandbox;
    fs::create_directories(config_path() / "occupied");
    auto saved = save_config(defaults);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().outermost().empty());
}

// The writer alternates 100 large and 100 small saves while this thread keeps loading. A partly
// written or briefly missing file would load as defaults, which equal neither value, so any such
// read is counted as torn.
TEST(SaveConfig, AReadDuringAWriteSeesAWholeFile) {
    Sandbox sandbox;
    const Config small = with(1, std::nullopt, "a");
    // Two 64 KiB strings make each write long enough for reads to overlap it.
    const Config large =
        with(4294967295u, std::string(64 * 1024, 'j'), std::string(64 * 1024, 's'));
    ASSERT_TRUE(save_config(small));

    // Atomic because the main loop reads it while the writer thread sets it.
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) (void)save_config(i % 2 == 0 ? large : small);
        writing = false;
    });
    int torn = 0;
    while (writing) {
        const Config seen = load_config();
        if (seen != small && seen != large) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// The two settings commands, reached through the command handler as the page reaches them.
class SettingsCommands : public ::testing::Test {
  protected:
    // Declared first so that the data folder is redirected before the other members are built.
    Sandbox sandbox;
    RecordingShell shell;
    AppState state = testing::make_app_state();
    // Holds references to state and shell, so those two members must be declared above it.
    AppContext context{state, shell};
    // Only the two settings bodies are filled in, so the handler has nothing else to run.
    CommandBodies bodies = settings_bodies();

    // Wires the real get_config and set_config bodies into an otherwise empty CommandBodies.
    static CommandBodies settings_bodies() {
        CommandBodies bodies;
        bodies.get_config = get_config_command;
        bodies.set_config = set_config_command;
        return bodies;
    }

    // Runs one command through command_handler and returns how it settled. The handler must claim
    // the call, start no thread, and settle it before returning. If nothing was settled, an empty
    // Outcome is returned, so the caller's own checks fail instead of the test crashing.
    RecordingCall::Outcome call(const std::string& name, const std::string& args) {
        auto call = RecordingCall::make(name, args);
        EXPECT_TRUE(command_handler(call, context, bodies));
        EXPECT_EQ(shell.spawned_count(), 0u) << name << " answers on the calling thread";
        auto outcome = call->outcome();
        EXPECT_TRUE(outcome.has_value()) << name << " answered before the handler returned";
        return outcome.value_or(RecordingCall::Outcome{});
    }
};

// The answer is compact JSON with no spaces, unlike the indented file. Reading must not create
// config.json.
TEST_F(SettingsCommands, GetConfigAnswersCompactDefaultsWithoutWriting) {
    auto answer = call("get_config", "{}");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, R"({"ram_mb":4096,"java_path":null,"server":"kelvar.vantora.net"})");
    EXPECT_FALSE(fs::exists(config_path()));
}

// The file's keys are in a different order and ram_mb is missing, yet the answer keeps field order
// and the default 4096.
TEST_F(SettingsCommands, GetConfigAnswersTheStoredSettings) {
    write_text(config_path(), "{\n  \"server\": \"torvane\",\n  \"java_path\": \"/j\"\n}");
    EXPECT_EQ(call("get_config", "{}").json,
              R"({"ram_mb":4096,"java_path":"/j","server":"torvane"})");
}

// args is the JSON text the page sends, and stored is the Config that load_config must read
// afterwards.
struct StoreCase {
    const char* title;
    std::string args;
    Config stored;
};

// Combines the command fixture with a StoreCase parameter.
class SetConfigStores : public SettingsCommands, public ::testing::WithParamInterface<StoreCase> {};

// set_config takes camelCase keys (ramMb, javaPath) but the file stores snake_case keys, and a
// successful call resolves with JSON null.
TEST_P(SetConfigStores, WritesTheThreeValuesAndAnswersNull) {
    auto answer = call("set_config", GetParam().args);
    EXPECT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(load_config(), GetParam().stored);
}

// A missing javaPath and an explicit null store the same value. An empty server and ram 0 are
// accepted, and 4294967295 is the largest ram value.
INSTANTIATE_TEST_SUITE_P(
    Args, SetConfigStores,
    ::testing::Values(StoreCase{"no_java_path", R"({"ramMb":6144,"server":"torvane"})",
                                with(6144, std::nullopt, "torvane")},
                      StoreCase{"java_path_null",
                                R"({"ramMb":6144,"server":"torvane","javaPath":null})",
                                with(6144, std::nullopt, "torvane")},
                      StoreCase{"java_path_text",
                                R"({"javaPath":"/usr/bin/java","server":"","ramMb":0})",
                                with(0, "/usr/bin/java", "")},
                      StoreCase{"largest_ram", R"({"ramMb":4294967295,"server":"s"})",
                                with(4294967295u, std::nullopt, "s")}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// message is the exact JSON text of the rejection, including the surrounding quotes.
struct RefuseCase {
    const char* title;
    std::string args;
    std::string message;
};

class SetConfigRefuses : public SettingsCommands,
                         public ::testing::WithParamInterface<RefuseCase> {};

// A file with an extra key is written first. After a refusal it must still be byte for byte the
// same, so validation has to finish before anything is written.
TEST_P(SetConfigRefuses, RejectsAndLeavesTheFileAsItWas) {
    const std::string before = R"({"ram_mb":1,"hand_edited":true})";
    write_text(config_path(), before);
    auto answer = call("set_config", GetParam().args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, GetParam().message);
    EXPECT_EQ(read_text(config_path()), before);
}

// Each message names the bad key and the command, then the reason. A wrong type, a value outside
// the u32 range and a missing required key each have their own wording.
INSTANTIATE_TEST_SUITE_P(
    Args, SetConfigRefuses,
    ::testing::Values(
        RefuseCase{
            "ram_negative", R"({"ramMb":-1,"server":"s"})",
            R"("invalid args `ramMb` for command `set_config`: invalid value: integer `-1`, expected u32")"},
        RefuseCase{
            "ram_too_large", R"({"ramMb":4294967296,"server":"s"})",
            R"("invalid args `ramMb` for command `set_config`: invalid value: integer `4294967296`, expected u32")"},
        RefuseCase{
            "ram_text", R"({"ramMb":"x","server":"s"})",
            R"("invalid args `ramMb` for command `set_config`: invalid type: string \"x\", expected u32")"},
        RefuseCase{
            "ram_missing", R"({"server":"s"})",
            R"("invalid args `ramMb` for command `set_config`: command set_config missing required key ramMb")"},
        RefuseCase{
            "server_missing", R"({"ramMb":1})",
            R"("invalid args `server` for command `set_config`: command set_config missing required key server")"},
        RefuseCase{
            "java_path_number", R"({"ramMb":1,"server":"s","javaPath":5})",
            R"("invalid args `javaPath` for command `set_config`: invalid type: integer `5`, expected a string")"}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// The same occupied-folder trick as the SaveConfig test makes the write fail. The rejection must
// be a JSON string with at least one character between its quotes.
TEST_F(SettingsCommands, SetConfigRejectsWithTheWriteError) {
    fs::create_directories(config_path() / "occupied");
    auto answer = call("set_config", R"({"ramMb":1,"server":"s"})");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json.front(), '"');
    EXPECT_GT(answer.json.size(), 2u);
}

}  // namespace
}  // namespace vantora
