// Vitrail: a small window framework over GTK 3 and WebKitGTK. One application object with one
// managed state; windows by label, each a web view; the page's files served from an embedded
// table on the "vitrail" scheme; calls from the page answered once with JSON; events to every
// listener of every window. The event loop ends when the last window has closed.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "window/context.hpp"

namespace vitrail {

using Status = std::expected<void, std::string>;

// Origin of the program's own pages.
inline constexpr std::string_view page_origin = "vitrail://localhost/";

// One call of a page: a command name and a JSON object of arguments. Answered once, from any
// thread; later answers are ignored, and a call dropped unanswered is rejected.
class Invocation {
public:
    virtual ~Invocation() = default;
    [[nodiscard]] virtual const std::string& command() const = 0;
    [[nodiscard]] virtual const std::string& args_json() const = 0;
    [[nodiscard]] virtual const std::string& window_label() const = 0;
    virtual void resolve(std::string json) = 0;  // a JSON text
    virtual void reject(std::string json) = 0;   // the rejection value, as a JSON text
};

// Gives false when it does not know the command; the call is then rejected with
// command_not_found(name).
using CommandHandler = std::function<bool(std::shared_ptr<Invocation>)>;

[[nodiscard]] std::string command_not_found(std::string_view name);

// A window on an outside address: no bridge, its own content manager.
struct ExternalWindowSpec {
    std::string label;
    std::string title;
    std::string url;
    Size inner_size;
    bool centered = true;
    bool decorations = true;
};

// Sees every address the window is about to load; false cancels that load.
using NavigationHook = std::function<bool(std::string_view url)>;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The one managed state, lent to command handlers by type. It must outlive the App.
    template <class T>
    void manage(T& state) {
        state_ = &state;
        state_type_ = &typeid(T);
    }
    // The managed state when it is a T, else null.
    template <class T>
    [[nodiscard]] T* state() const {
        return state_type_ != nullptr && *state_type_ == typeid(T) ? static_cast<T*>(state_) : nullptr;
    }

    void on_command(CommandHandler handler);

    // Creates the windows of the context and runs the event loop on the calling thread until the
    // last window has closed. An error when the start fails.
    [[nodiscard]] Status run(const Context& context);

    // Any thread. Sends the event to every listener of that name in every window; the payload
    // must be a JSON text.
    Status emit(std::string_view event, std::string_view payload_json);
    // Any thread. Queues the closure to the UI thread (never runs it at once).
    void run_on_ui(std::function<void()> closure);

    // UI thread, while running.
    Status open_external_window(const ExternalWindowSpec& spec, NavigationHook hook);
    void close_window(std::string_view label);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;  // queued closures hold it weakly
    void* state_ = nullptr;
    const std::type_info* state_type_ = nullptr;
};

}  // namespace vitrail
