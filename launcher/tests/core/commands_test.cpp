/*
 * Tests command_handler, which matches a command name from the page and decodes its JSON arguments
 * into a call on the CommandBodies table, run against an AppContext. RecordedBodies supplies every
 * body, writing down each call with its decoded arguments and the thread it ran on. RecordingShell
 * holds back the tasks the handler spawns until a test runs them, or runs them on real threads.
 * The tests pin the accepted names, the exact rejection text for each decoding error, which three
 * commands answer at once and which run as tasks, and how body errors, exceptions, missing bodies
 * and refused spawns become rejections.
 */
#include "core/commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_shell.hpp"

namespace vantora {
namespace {

using testing::RecordingCall;
using testing::RecordingShell;

// Shows the optional Java path quoted, or as null, so a missing value and an empty string read
// differently in the recorded call.
std::string text_or_null(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "null";
}

// Bodies that write down how they were called and give `answer` (by default the command's name
// as a JSON string).
struct RecordedBodies {
    // Guards the vectors because bodies may run on task threads.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    std::optional<Answer> answer;

    // Under the lock, appends the call text and the calling thread, then answers the preset answer
    // or the name as a JSON string, e.g. "play" gives "\"play\"".
    Answer record(std::string name, std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
        if (answer) return *answer;
        return "\"" + name + "\"";
    }

    CommandBodies table() {
        // Builds a body for a command without arguments; each name is a string literal, so the
        // lambda can keep the pointer.
        auto plain = [this](const char* name) {
            return [this, name](AppContext&) { return record(name, std::string(name) + "()"); };
        };
        // Every lambda captures this, so the RecordedBodies must outlive the table and any task
        // still holding a body.
        return CommandBodies{
            .silent_login = plain("silent_login"),
            .microsoft_login = plain("microsoft_login"),
            .logout = plain("logout"),
            .get_config = plain("get_config"),
            .set_config =
                [this](AppContext&, std::uint32_t ram_mb, std::string server,
                       std::optional<std::string> java) {
                    // The format shows each decoded argument, so a test compares exactly what
                    // decoding produced.
                    return record("set_config", fmt::format("set_config({}, '{}', {})", ram_mb,
                                                            server, text_or_null(java)));
                },
            .get_servers = plain("get_servers"),
            .check_updates = plain("check_updates"),
            .game_state =
                [this](AppContext&, std::string id) {
                    return record("game_state", fmt::format("game_state('{}')", id));
                },
            .play =
                [this](AppContext&, std::string id, std::string address, std::uint16_t port) {
                    return record("play", fmt::format("play('{}', '{}', {})", id, address, port));
                },
            .app_state =
                [this](AppContext&, std::string id, std::string manifest) {
                    return record("app_state", fmt::format("app_state('{}', '{}')", id, manifest));
                },
            .app_play =
                [this](AppContext&, std::string id, std::string manifest) {
                    return record("app_play", fmt::format("app_play('{}', '{}')", id, manifest));
                },
        };
    }
};

// Shared setup: a shell that queues spawned tasks, app state, the context, and a table of
// recording bodies.
class CommandHandler : public ::testing::Test {
  protected:
    RecordingShell shell;
    AppState state = testing::make_app_state();
    AppContext context{state, shell};
    RecordedBodies recorded;
    // The table is a copy, so a test may replace single bodies without touching RecordedBodies.
    CommandBodies bodies = recorded.table();

    // Calls the handler, then plays the run time by running what it spawned.
    std::shared_ptr<RecordingCall> dispatch(const std::string& name, const std::string& args) {
        // The handler must claim the name; running the queued tasks afterwards lets task commands
        // answer too, so the returned call has its outcome either way.
        auto call = RecordingCall::make(name, args);
        EXPECT_TRUE(command_handler(call, context, bodies)) << name;
        shell.run_queued_tasks();
        return call;
    }
};

TEST_F(CommandHandler, NamesMatchWholeAndCaseSensitive) {
    // Wrong case, an extra character, surrounding white space, a missing underscore and the empty
    // name.
    for (const char* name :
         {"Play", "PLAY", "get_config1", "get_config ", " logout", "getconfig", ""}) {
        auto call = RecordingCall::make(name, "{}");
        EXPECT_FALSE(command_handler(call, context, bodies)) << '"' << name << '"';
        // An unknown name makes the handler return false and leaves the call unanswered; nothing
        // is spawned and no body runs.
        EXPECT_FALSE(call->outcome().has_value()) << "the framework answers an unknown name";
    }
    EXPECT_EQ(shell.spawned_count(), 0u);
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_EQ(command_not_found_message("Play"), "Command Play not found");
}

// One decoding case; its title names the test instance, so it may hold only letters, digits and
// underscores.
struct DecodeCase {
    const char* title;
    std::string command;
    std::string args;
    std::optional<std::string> body_call;  // what the body saw; none when it must not run
    std::string rejection = {};            // the rejection's JSON text when the body did not run
};

class ArgumentDecoding : public CommandHandler, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ArgumentDecoding, PassesTheValuesOrRejectsWithTheFrameworkError) {
    const auto& c = GetParam();
    auto call = dispatch(c.command, c.args);
    auto outcome = call->outcome();
    ASSERT_TRUE(outcome.has_value());
    // Exactly one answer, whether it resolved or rejected.
    EXPECT_EQ(call->answers(), 1);
    if (c.body_call) {
        EXPECT_TRUE(outcome->resolved) << outcome->json;
        EXPECT_EQ(recorded.calls, std::vector<std::string>{*c.body_call});
        // With no preset answer a body answers its command name, so a resolved call also proves
        // which body ran.
        EXPECT_EQ(outcome->json, "\"" + c.command + "\"");
    } else {
        EXPECT_FALSE(outcome->resolved);
        EXPECT_EQ(outcome->json, c.rejection);
        EXPECT_TRUE(recorded.calls.empty()) << "the body must not run";
    }
}

// Rejection text for a missing key; the command appears twice and the key twice, e.g. key id for
// play names play in both places.
std::string missing(const std::string& key, const std::string& command) {
    return fmt::format("\"invalid args `{}` for command `{}`: command {} missing required key {}\"",
                       key, command, command, key);
}
// Rejection text for a key whose value has the wrong type or range, naming the key, the command
// and the reason.
std::string invalid(const std::string& key, const std::string& command,
                    const std::string& description) {
    return fmt::format("\"invalid args `{}` for command `{}`: {}\"", key, command, description);
}

// The cases fix the u32 and u16 bounds (4294967295 and 65535 pass, one more fails), show that
// unknown keys are ignored, and show that keys are decided in a fixed order where the first bad
// key wins: set_config checks ramMb, then server, then javaPath, and play checks id before
// anything else. The last lambda names each instance by its title.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentDecoding,
    ::testing::Values(
        DecodeCase{"silent_login", "silent_login", "{}", "silent_login()"},
        DecodeCase{"microsoft_login", "microsoft_login", "{}", "microsoft_login()"},
        DecodeCase{"logout", "logout", "{}", "logout()"},
        DecodeCase{"get_config", "get_config", "{}", "get_config()"},
        DecodeCase{"get_servers_ignores_keys", "get_servers", R"({"id":5})", "get_servers()"},
        DecodeCase{"check_updates", "check_updates", "{}", "check_updates()"},
        DecodeCase{"set_config_without_java_path", "set_config",
                   R"({"ramMb":6144,"server":"torvane"})", "set_config(6144, 'torvane', null)"},
        DecodeCase{"set_config_java_path_null", "set_config",
                   R"({"ramMb":0,"server":"","javaPath":null})", "set_config(0, '', null)"},
        DecodeCase{"set_config_java_path_text", "set_config",
                   R"({"javaPath":"/opt/j","server":"s","ramMb":4294967295})",
                   "set_config(4294967295, 's', '/opt/j')"},
        DecodeCase{"set_config_ram_negative", "set_config", R"({"ramMb":-1,"server":"s"})",
                   std::nullopt,
                   invalid("ramMb", "set_config", "invalid value: integer `-1`, expected u32")},
        DecodeCase{
            "set_config_ram_too_large", "set_config", R"({"ramMb":4294967296,"server":"s"})",
            std::nullopt,
            invalid("ramMb", "set_config", "invalid value: integer `4294967296`, expected u32")},
        DecodeCase{"set_config_ram_text", "set_config", R"({"ramMb":"x","server":"s"})",
                   std::nullopt,
                   invalid("ramMb", "set_config", R"(invalid type: string \"x\", expected u32)")},
        DecodeCase{
            "set_config_ram_fraction", "set_config", R"({"ramMb":1.5,"server":"s"})", std::nullopt,
            invalid("ramMb", "set_config", "invalid type: floating point `1.5`, expected u32")},
        DecodeCase{"set_config_ram_decided_before_server", "set_config", R"({"ramMb":true})",
                   std::nullopt,
                   invalid("ramMb", "set_config", "invalid type: boolean `true`, expected u32")},
        DecodeCase{"set_config_first_missing_key_wins", "set_config", "{}", std::nullopt,
                   missing("ramMb", "set_config")},
        DecodeCase{"set_config_server_missing", "set_config", R"({"ramMb":1,"javaPath":5})",
                   std::nullopt, missing("server", "set_config")},
        DecodeCase{"set_config_server_null", "set_config", R"({"ramMb":1,"server":null})",
                   std::nullopt,
                   invalid("server", "set_config", "invalid type: null, expected a string")},
        DecodeCase{
            "set_config_java_path_number", "set_config", R"({"ramMb":1,"server":"s","javaPath":5})",
            std::nullopt,
            invalid("javaPath", "set_config", "invalid type: integer `5`, expected a string")},
        DecodeCase{"game_state", "game_state", R"({"id":"kelvar"})", "game_state('kelvar')"},
        DecodeCase{"game_state_without_id", "game_state", "{}", std::nullopt,
                   missing("id", "game_state")},
        DecodeCase{"play", "play",
                   R"({"id":"kelvar","address":"kelvar.vantora.net","port":25565,"x":[]})",
                   "play('kelvar', 'kelvar.vantora.net', 25565)"},
        DecodeCase{"play_port_bounds", "play", R"({"id":"a","address":"b","port":65535})",
                   "play('a', 'b', 65535)"},
        DecodeCase{"play_port_too_large", "play", R"({"id":"a","address":"b","port":70000})",
                   std::nullopt,
                   invalid("port", "play", "invalid value: integer `70000`, expected u16")},
        DecodeCase{"play_port_negative", "play", R"({"id":"a","address":"b","port":-1})",
                   std::nullopt,
                   invalid("port", "play", "invalid value: integer `-1`, expected u16")},
        DecodeCase{"play_port_text", "play", R"({"id":"a","address":"b","port":"x"})", std::nullopt,
                   invalid("port", "play", R"(invalid type: string \"x\", expected u16)")},
        DecodeCase{"play_address_missing", "play", R"({"id":"a","port":1})", std::nullopt,
                   missing("address", "play")},
        DecodeCase{"play_id_decided_first", "play", R"({"port":"x","address":1})", std::nullopt,
                   missing("id", "play")},
        DecodeCase{"app_state", "app_state", R"({"id":"app","manifest":"https://h/m.json"})",
                   "app_state('app', 'https://h/m.json')"},
        DecodeCase{"app_state_without_manifest", "app_state", R"({"id":"app"})", std::nullopt,
                   missing("manifest", "app_state")},
        DecodeCase{"app_play", "app_play", R"({"manifest":"m","id":"app"})",
                   "app_play('app', 'm')"},
        DecodeCase{"app_play_id_number", "app_play", R"({"id":7,"manifest":"m"})", std::nullopt,
                   invalid("id", "app_play", "invalid type: integer `7`, expected a string")}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// One command with valid arguments; at_once marks a command answered while the handler is still
// running, without spawning a task.
struct RunCase {
    std::string command;
    std::string args;
    bool at_once;
};

// Only logout, get_config and set_config answer at once; the eight others run as tasks.
const RunCase every_command[] = {
    {"silent_login", "{}", false},
    {"microsoft_login", "{}", false},
    {"logout", "{}", true},
    {"get_config", "{}", true},
    {"set_config", R"({"ramMb":1,"server":"s"})", true},
    {"get_servers", "{}", false},
    {"check_updates", "{}", false},
    {"game_state", R"({"id":"a"})", false},
    {"play", R"({"id":"a","address":"b","port":1})", false},
    {"app_state", R"({"id":"a","manifest":"m"})", false},
    {"app_play", R"({"id":"a","manifest":"m"})", false},
};

TEST_F(CommandHandler, RunsThreeCommandsAtOnceAndTheOthersAsTasks) {
    for (const auto& c : every_command) {
        SCOPED_TRACE(c.command);
        recorded.calls.clear();
        auto call = RecordingCall::make(c.command, c.args);
        // The count is taken before the call so that only this call's spawn is counted.
        const std::size_t spawned_before = shell.spawned_count();

        ASSERT_TRUE(command_handler(call, context, bodies));
        // An at-once command has its body run and its answer given before the handler returns,
        // with nothing spawned; a task command is spawned once and has not run yet.
        EXPECT_EQ(call->outcome().has_value(), c.at_once);
        EXPECT_EQ(recorded.calls.size(), c.at_once ? 1u : 0u);
        EXPECT_EQ(shell.spawned_count() - spawned_before, c.at_once ? 0u : 1u);

        // Once the queued tasks have run, every command has run its body once and answered once.
        shell.run_queued_tasks();
        EXPECT_EQ(recorded.calls.size(), 1u);
        EXPECT_EQ(call->answers(), 1);
    }
}

TEST_F(CommandHandler, ATaskThatCannotStartIsRejectedWithTheShellsMessage) {
    shell.refuse_spawns(
        "impossible de démarrer un fil d'exécution : Resource temporarily unavailable");
    for (const auto& c : every_command) {
        SCOPED_TRACE(c.command);
        recorded.calls.clear();
        auto outcome = dispatch(c.command, c.args)->outcome();
        ASSERT_TRUE(outcome.has_value());
        // At-once commands never spawn, so they still resolve; task commands are rejected with the
        // shell's message as a JSON string, and their bodies never run.
        EXPECT_EQ(outcome->resolved, c.at_once);
        if (!c.at_once) {
            EXPECT_EQ(
                outcome->json,
                R"("impossible de démarrer un fil d'exécution : Resource temporarily unavailable")");
            EXPECT_TRUE(recorded.calls.empty()) << "the body must not run";
        }
    }
}

TEST(CommandTasks, RunOnTheRunTimeThreadsWithTheirOwnCall) {
    // Tasks::threads runs each spawned task on a thread of its own instead of queuing it.
    RecordingShell shell(RecordingShell::Tasks::threads);
    AppState state = testing::make_app_state();
    AppContext context{state, shell};
    RecordedBodies recorded;
    const CommandBodies bodies = recorded.table();

    auto call = RecordingCall::make("play", R"({"id":"a","address":"b","port":1})");
    ASSERT_TRUE(command_handler(call, context, bodies));
    // The test lets go of its own reference, so the task must keep the call alive while the body
    // runs and answers.
    call.reset();  // the task keeps the call alive by itself
    shell.join_tasks();
    ASSERT_EQ(recorded.threads.size(), 1u);
    // The body ran on a thread other than the test's.
    EXPECT_NE(recorded.threads.front(), std::this_thread::get_id());
}

TEST_F(CommandHandler, AnswersTheBodyTextUnchanged) {
    // One preset answer serves both an at-once command and a task command; its JSON text is passed
    // on as it is, not encoded again.
    recorded.answer = Answer(R"({"name":"Steve","uuid":"0f"})");
    for (const auto& command : {"silent_login", "get_config"}) {
        recorded.calls.clear();
        auto outcome = dispatch(command, "{}")->outcome();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->resolved);
        EXPECT_EQ(outcome->json, R"({"name":"Steve","uuid":"0f"})");
    }
}

TEST_F(CommandHandler, RejectsWithTheOutermostMessageAsAJsonString) {
    // Only the outermost context becomes the rejection, JSON-escaped: its quotes and backslash are
    // escaped and its non-ASCII characters kept.
    recorded.answer = Answer(std::unexpected(Error("connection refused")
                                                 .context("HTTP request failed")
                                                 .context("Échec \"Xbox\" — réessaie\\")));
    for (const auto& c : every_command) {
        SCOPED_TRACE(c.command);
        auto outcome = dispatch(c.command, c.args)->outcome();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->resolved);
        EXPECT_EQ(outcome->json, R"("Échec \"Xbox\" — réessaie\\")");
    }
}

TEST_F(CommandHandler, RejectsArgumentsThatAreNotAnObject) {
    for (const auto& c : every_command) {
        // An array, null, a string, empty text, a cut-off object and two values one after the
        // other.
        for (const char* args : {"[]", "null", "\"x\"", "", "{", "{} {}"}) {
            SCOPED_TRACE(c.command + " with " + args);
            auto outcome = dispatch(c.command, args)->outcome();
            ASSERT_TRUE(outcome.has_value());
            EXPECT_FALSE(outcome->resolved);
            // Each of these is rejected with the command named, before any key is looked at.
            EXPECT_TRUE(
                outcome->json.starts_with("\"invalid args for command `" + c.command + "`: "))
                << outcome->json;
        }
    }
    // No body ran for any of these arguments.
    EXPECT_TRUE(recorded.calls.empty());
}

TEST_F(CommandHandler, AnswersWhenABodyIsMissingOrThrows) {
    // A missing body and a throwing body must each still produce exactly one rejection.
    bodies.game_state = nullptr;
    bodies.logout = [](AppContext&) -> Answer { throw std::runtime_error("boom"); };

    auto missing_body = dispatch("game_state", R"({"id":"a"})")->outcome();
    ASSERT_TRUE(missing_body.has_value());
    EXPECT_FALSE(missing_body->resolved);
    // A missing body is rejected with a message naming the command.
    EXPECT_EQ(missing_body->json, R"("commande `game_state` indisponible")");

    auto thrown = dispatch("logout", "{}")->outcome();
    ASSERT_TRUE(thrown.has_value());
    EXPECT_FALSE(thrown->resolved);
    // The exception's message becomes the rejection text.
    EXPECT_EQ(thrown->json, R"("boom")");
}

}  // namespace
}  // namespace vantora
