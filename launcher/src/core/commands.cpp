// Dispatch of the page's commands: name match, argument decoding in a fixed order, answers.
#include "core/commands.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/json_record.hpp"

namespace vantora {

namespace {

// A compile-time test for std::optional, which lets decode_arg treat an absent key as an empty
// optional instead of an error.
template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// One argument by key; an optional one may be missing. Errors carry the framework's wording.
template <class T>
Result<T> decode_arg(const json::Node& args, std::string_view command, std::string_view key) {
    const json::Node* value = args.find(key);
    if (value == nullptr) {
        // An optional argument that is absent gives an empty value; any other type gives an error
        // naming the key, e.g. "invalid args `id` for command `play`: command play missing
        // required key id".
        if constexpr (is_optional<T>)
            return T{};
        else
            return fail("invalid args `{}` for command `{}`: command {} missing required key {}",
                        key, command, command, key);
    }
    auto decoded = json::Codec<T>::read(*value);
    // Only the outermost message of the codec's error is kept in the text.
    if (!decoded)
        return fail("invalid args `{}` for command `{}`: {}", key, command,
                    decoded.error().outermost());
    return decoded;
}

// Decodes the arguments in the order of `keys`, stopping at the first failure, then runs the body.
template <class... Args, class Body>
Answer decode_and_run(const Body& body, AppContext& context, const json::Node& args,
                      std::string_view command,
                      const std::array<std::string_view, sizeof...(Args)>& keys) {
    // Each slot stays empty until its argument decodes, so no Args type needs a default
    // constructor.
    std::tuple<std::optional<Args>...> values;
    std::optional<Error> failure;
    auto decode_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        using T = std::tuple_element_t<I, std::tuple<Args...>>;
        auto value = decode_arg<T>(args, command, keys[I]);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        std::get<I>(values) = std::move(*value);
        return true;
    };
    // The && fold decodes in index order and stops at the first false: for play with "address"
    // missing, "id" is decoded, "address" fails, and "port" is never read.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(decode_one(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::index_sequence_for<Args...>{});
    // Decoding errors are checked before the body, so a bad call is reported even when the body is
    // absent.
    if (failure) return std::unexpected(std::move(*failure));
    // An empty std::function means no body was handed in for this command.
    if (!body) return fail("commande `{}` indisponible", command);
    // Every optional holds a value here because no decoding failed; each is moved into the body in
    // key order.
    return std::apply([&](auto&... value) { return body(context, std::move(*value)...); }, values);
}

using Runner = Answer (*)(const CommandBodies&, AppContext&, const json::Node& args,
                          std::string_view name);

struct Command {
    std::string_view name;
    bool runs_at_once;  // on the calling thread, else as a task
    Runner run;
};

// Eleven entries, matched by exact name; each runner fixes its argument types and keys, which must
// line up with the parameters of the matching CommandBodies member.
constexpr std::array<Command, 11> command_table{{
    {"silent_login", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.silent_login, c, a, n, {});
     }},
    {"microsoft_login", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.microsoft_login, c, a, n, {});
     }},
    {"logout", true,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.logout, c, a, n, {});
     }},
    {"get_config", true,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.get_config, c, a, n, {});
     }},
    {"set_config", true,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         // The page's keys are camelCase, while the body takes ram_mb, server and java_path in
         // this order; only javaPath may be absent.
         return decode_and_run<std::uint32_t, std::string, std::optional<std::string>>(
             b.set_config, c, a, n, {"ramMb", "server", "javaPath"});
     }},
    {"get_servers", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.get_servers, c, a, n, {});
     }},
    {"check_updates", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<>(b.check_updates, c, a, n, {});
     }},
    {"game_state", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<std::string>(b.game_state, c, a, n, {"id"});
     }},
    {"play", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<std::string, std::string, std::uint16_t>(b.play, c, a, n,
                                                                        {"id", "address", "port"});
     }},
    {"app_state", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<std::string, std::string>(b.app_state, c, a, n, {"id", "manifest"});
     }},
    {"app_play", false,
     [](const CommandBodies& b, AppContext& c, const json::Node& a, std::string_view n) {
         return decode_and_run<std::string, std::string>(b.app_play, c, a, n, {"id", "manifest"});
     }},
}};

// A linear scan of the eleven names; the first exact match wins.
const Command* find_command(std::string_view name) {
    for (const auto& command : command_table)
        if (command.name == name) return &command;
    return nullptr;
}

Answer run_command(const Command& command, const CommandCall& call, AppContext& context,
                   const CommandBodies& bodies) {
    // The arguments must parse as JSON and must be an object; both checks reject the call before
    // any key is read.
    auto args = json::parse(call.args_json());
    if (!args)
        return fail("invalid args for command `{}`: {}", command.name, args.error().outermost());
    if (args->kind != json::Node::Kind::object)
        return fail("invalid args for command `{}`: {}", command.name,
                    json::detail::invalid_type(*args, "a map").outermost());
    // A body that throws despite its contract still gets its call answered, and a worker thread
    // is not taken down with it.
    try {
        return command.run(bodies, context, *args, command.name);
    } catch (const std::exception& thrown) {
        // Only std::exception is caught; its message becomes the error text.
        return fail("{}", thrown.what());
    }
}

// A rejection carries the error's outermost message as a JSON string, while a success passes the
// body's JSON text through unchanged.
void answer(CommandCall& call, Answer result) {
    if (result)
        call.resolve(std::move(*result));
    else
        call.reject(json::write_compact(json::Node::from_string(result.error().outermost())));
}

}  // namespace

// Without an after_answer list, as on the calling thread of an at-once command, the work runs
// right here before returning.
void run_after_answer(AppContext& context, std::function<void()> work) {
    if (context.after_answer)
        context.after_answer->push_back(std::move(work));
    else
        work();
}

bool command_handler(std::shared_ptr<CommandCall> call, AppContext& context,
                     const CommandBodies& bodies) {
    const Command* command = find_command(call->name());
    // Returning false leaves the call unanswered, for the framework to reject.
    if (command == nullptr) return false;
    if (command->runs_at_once) {
        answer(*call, run_command(*command, *call, context, bodies));
        return true;
    }
    // The call is shared so that it outlives this function; context is copied so the task can
    // point its after_answer at its own list, while state, shell and bodies stay referenced.
    auto started = context.shell.spawn([call, command, task_context = context, &bodies]() mutable {
        std::vector<std::function<void()>> after_answer;
        task_context.after_answer = &after_answer;
        answer(*call, run_command(*command, *call, task_context, bodies));
        // Queued work runs only after the call is answered, on the same task thread, in the order
        // it was added.
        for (auto& work : after_answer) work();
    });
    // A task that cannot start never runs, so the call is rejected here with the shell's error.
    if (!started) answer(*call, std::unexpected(std::move(started.error())));
    return true;
}

std::string command_not_found_message(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

}  // namespace vantora
