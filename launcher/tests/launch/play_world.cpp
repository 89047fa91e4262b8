/*
 * Builds the PlayWorld fixture. The constructor serves the game mirror with three generated
 * assets, a pack at pack_version with two mods, and a Java download wrapping the recording script,
 * then wires the play, game_state and check_updates bodies. start and call route a command through
 * command_handler. progress and event_names read back what the shell recorded.
 */
#include "launch/play_world.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "launch/archive_builder.hpp"
#include "launch/java_download.hpp"
#include "launch/java_stand_in.hpp"
#include "launch/pipeline.hpp"
#include "launch/play.hpp"
#include "platform/json_record.hpp"

namespace vantora::testing::launch {

// state is built from the server's endpoints, so server must be declared before state in the
// class, as it is.
PlayWorld::PlayWorld() : state(make_app_state(provision::server_endpoints(server))) {
    mirror.generate_assets(3);
    mirror.serve();
    provision::serve_pack(server, "Vantora", pack_version, provision::generated_mods(2));
    serve_java(recording_java_script(record));
    bodies.play = play_command;
    bodies.game_state = game_state_command;
    bodies.check_updates = check_updates_command;
}

PlayWorld::~PlayWorld() {
    // Releases any running game, joins the shell's tasks, then waits up to 20 seconds for one
    // "game-exited" per "game-started". This way no watcher still uses the shell while members are
    // destroyed.
    release_launch(record);
    shell.join_tasks();
    shell.wait_for_event("game-exited", shell.events_named("game-started").size(),
                         std::chrono::seconds(20));
}

void PlayWorld::serve_java(const std::string& script) {
    serve_java_download(
        server,
        provision::reply(
            200, build_tar_gz({{.name = "jdk-25-jre/bin/java", .content = script, .mode = 0755}}),
            "application/gzip"));
}

std::shared_ptr<RecordingCall> PlayWorld::start(const std::string& name,
                                                const std::string& args_json) {
    auto recorded = RecordingCall::make(name, args_json);
    // command_handler reports a name it does not route by returning false; throwing here makes a
    // misspelt command fail the test at once.
    if (!command_handler(recorded, context, bodies))
        throw std::logic_error("unknown command " + name);
    return recorded;
}

RecordingCall::Outcome PlayWorld::call(const std::string& name, const std::string& args_json) {
    // Waits at most 60 seconds. An empty outcome means the command never answered, and it is
    // thrown instead of returned.
    auto outcome = start(name, args_json)->wait(std::chrono::seconds(60));
    if (!outcome) throw std::runtime_error("no answer to " + name);
    return *outcome;
}

std::string PlayWorld::play_args(const std::string& id, const std::string& address,
                                 std::uint16_t port) {
    json::Node args = json::Node::object();
    args.members.emplace_back("id", json::Node::from_string(id));
    args.members.emplace_back("address", json::Node::from_string(address));
    // Members are written in the order id, address, port, with the port as an unsigned integer.
    args.members.emplace_back("port", json::Node::from_uint(port));
    return json::write_compact(args);
}

std::vector<ProgressSeen> PlayWorld::progress() const {
    std::vector<ProgressSeen> out;
    for (const auto& event : shell.events_named("progress")) {
        // Each "progress" payload is assumed to parse and to hold phase, done, total and label.
        const auto payload = json::parse(event.payload).value();
        out.push_back({payload.find("phase")->text, payload.find("done")->unsigned_integer,
                       payload.find("total")->unsigned_integer, payload.find("label")->text});
    }
    return out;
}

std::vector<std::string> PlayWorld::event_names() const {
    std::vector<std::string> out;
    for (const auto& event : shell.events()) out.push_back(event.name);
    return out;
}

}  // namespace vantora::testing::launch
