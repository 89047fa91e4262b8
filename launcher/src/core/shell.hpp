// What the engine needs of the window framework, as a small interface: command calls answered
// once, events to the page, tasks on the asynchronous run time, closures on the UI thread and the
// sign-in window. The real window implements it; tests use a recording stand-in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vantora {

// One command call of the page.
class CommandCall {
public:
    virtual ~CommandCall() = default;
    [[nodiscard]] virtual const std::string& name() const = 0;
    [[nodiscard]] virtual const std::string& args_json() const = 0;  // a JSON object's text
    // Exactly one of these is called, once: with a JSON text, or a rejection's JSON text.
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string json) = 0;
};

// A second window on an outside address (the Microsoft sign-in).
struct ExternalWindow {
    std::string label;
    std::string title;
    std::string url;
    int width = 0;   // inner size
    int height = 0;
    bool centered = true;
    bool decorations = true;  // system frame
};

// Sees every address the window is about to load; false cancels that navigation.
using NavigationHook = std::function<bool(std::string_view url)>;

class Shell {
public:
    virtual ~Shell() = default;
    // Sends an event to every listener of every window; a failure is ignored by callers.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Runs a task on the asynchronous run time (any worker thread, any number at once); a task
    // may block for as long as it needs. An error when no thread can be had for it: the task
    // then never runs.
    [[nodiscard]] virtual Result<void> spawn(std::function<void()> task) = 0;
    // Queues a closure to the UI thread; never waits for it.
    virtual void run_on_ui(std::function<void()> closure) = 0;
    // UI thread only: opens a window on an outside address; it gets no bridge to the program.
    virtual void open_external_window(const ExternalWindow& window, NavigationHook hook) = 0;
    // UI thread only: closes the window with that label, if it is open.
    virtual void close_window(std::string_view label) = 0;
};

}  // namespace vantora
