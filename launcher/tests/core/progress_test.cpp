/*
 * Tests for the JSON text of progress and game-state events and for the helpers that send them.
 * The progress emitters are called against a RecordingShell, whose recorded events (name plus
 * payload) are compared with the exact text expected. Progress payloads have sorted keys, while
 * the game-state JSON keeps field order.
 */
#include "core/progress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/game_state.hpp"
#include "support/recording_shell.hpp"

namespace vantora {
namespace {

using testing::EmittedEvent;
using testing::RecordingShell;

// Keys come out in alphabetical order whatever the field order. Non-ASCII text stays raw UTF-8 and
// quotes are escaped.
TEST(ProgressEventJson, HasItsKeysSortedAndTheLabelAsItIs) {
    EXPECT_EQ(progress_event_to_json(
                  {.done = 3, .label = "Bibliothèques…", .phase = "install", .total = 120}),
              R"({"done":3,"label":"Bibliothèques…","phase":"install","total":120})");
    // 18446744073709551615 is the largest std::uint64_t, and it must print in full without
    // rounding.
    EXPECT_EQ(progress_event_to_json(
                  {.done = 18446744073709551615u, .label = "\"q\"", .phase = "launch", .total = 0}),
              R"({"done":18446744073709551615,"label":"\"q\"","phase":"launch","total":0})");
}

// Each emitter takes (shell, done, total, label) and fixes only the phase. A fresh shell for each
// one makes sure exactly one event comes from that emitter.
TEST(ProgressEmitters, EachSendsOneEventOfItsPhase) {
    using Emitter = void (*)(Shell&, std::uint64_t, std::uint64_t, const std::string&);
    const std::pair<Emitter, const char*> emitters[] = {
        {emit_install_progress, "install"},
        {emit_mods_progress, "mods"},
        {emit_java_progress, "java"},
        {emit_app_progress, "app"},
    };
    for (const auto& [emitter, phase] : emitters) {
        RecordingShell shell;
        emitter(shell, 7, 9, "Mods à jour");
        const std::string payload =
            std::string(R"({"done":7,"label":"Mods à jour","phase":")") + phase + R"(","total":9})";
        EXPECT_EQ(shell.events(), (std::vector<EmittedEvent>{{"progress", payload}})) << phase;
    }
}

// Labels quote mod and application names from downloaded documents.
TEST(ProgressEmitters, ControlCharactersOfALabelReachThePageEscaped) {
    RecordingShell shell;
    emit_mods_progress(shell, 0, 1, "Vérification mods/\x1b[2Jx\x07.jar");
    emit_progress_event(shell, {.done = 1, .label = "Lancement de T\x1b]0;t…", .phase = "launch", .total = 1});
    EXPECT_EQ(shell.events(),
              (std::vector<EmittedEvent>{
                  {"progress", R"({"done":0,"label":"Vérification mods/\\u001b[2Jx\\u0007.jar","phase":"mods","total":1})"},
                  {"progress", R"({"done":1,"label":"Lancement de T\\u001b]0;t…","phase":"launch","total":1})"}}));
}

// Three identical events stay three events, so nothing removes repeats.
TEST(ProgressEmitters, RepeatedCallsAreNeitherMergedNorDropped) {
    RecordingShell shell;
    for (int i = 0; i < 3; ++i) emit_mods_progress(shell, 1, 1, "même");
    EXPECT_EQ(shell.events_named("progress").size(), 3u);
}

// Unlike progress events, the keys follow GameState's field order, and an empty optional string
// becomes null.
TEST(GameStateJson, WritesAllSixKeysInDeclaredOrder) {
    EXPECT_EQ(game_state_to_json(GameState{}),
              R"({"installed":false,"needs_update":false,"running":false,)"
              R"("installed_version":null,"latest":null,"name":null})");
    EXPECT_EQ(game_state_to_json(GameState{.installed = true,
                                           .needs_update = true,
                                           .running = true,
                                           .installed_version = "1.0",
                                           .latest = "1.1",
                                           .name = "Pack Vantora"}),
              R"({"installed":true,"needs_update":true,"running":true,)"
              R"("installed_version":"1.0","latest":"1.1","name":"Pack Vantora"})");
}

}  // namespace
}  // namespace vantora
