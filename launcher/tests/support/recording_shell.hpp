// Stand-ins for the window framework: a Shell that records what the engine asks of it, and a
// CommandCall that records its one answer. Thread-safe; tasks and UI closures run when and where
// the test decides.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "core/shell.hpp"
#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"

namespace vantora::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;  // JSON text
    bool operator==(const EmittedEvent&) const = default;
};

class RecordingShell : public Shell {
  public:
    enum class Tasks {
        queued,   // kept until run_queued_tasks(), which runs them on the calling thread
        threads,  // each on a thread of its own at once; join_tasks() waits for them
    };
    // The destructor joins leftover task threads; call join_tasks() before destroying anything
    // those tasks use (state declared after the shell in a fixture is destroyed first).

    explicit RecordingShell(Tasks tasks = Tasks::queued) : tasks_(tasks) {}
    ~RecordingShell() override { join_tasks(); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    // Called (outside the lock) when a window is opened; a test drives the hook from here.
    std::function<void(const ExternalWindow&, const NavigationHook&)> on_open_window;

    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload_json)});
        changed_.notify_all();
    }

    Result<void> spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (spawn_refusal_) {
            if (spawns_still_allowed_ == 0) return std::unexpected(Error(*spawn_refusal_));
            --spawns_still_allowed_;
        }
        ++spawned_;
        if (tasks_ == Tasks::threads)
            threads_.emplace_back(std::move(task));
        else
            queued_tasks_.push_back(std::move(task));
        return {};
    }

    // After `still_allowed` more spawns, every spawn fails with this message, as when no thread
    // can be had.
    void refuse_spawns(std::string message, std::size_t still_allowed = 0) {
        std::lock_guard lock(mutex_);
        spawn_refusal_ = std::move(message);
        spawns_still_allowed_ = still_allowed;
    }

    void run_on_ui(std::function<void()> closure) override {
        std::lock_guard lock(mutex_);
        ui_closures_.push_back(std::move(closure));
        changed_.notify_all();
    }

    void open_external_window(const ExternalWindow& window, NavigationHook hook) override {
        {
            std::lock_guard lock(mutex_);
            opened_windows_.push_back(window);
        }
        if (on_open_window) on_open_window(window, hook);
    }

    void close_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        closed_windows_.emplace_back(label);
    }

    // Runs the queued tasks, including those they queue, on the calling thread; how many ran.
    std::size_t run_queued_tasks() { return drain(queued_tasks_); }
    // Runs the queued UI closures, including those they queue, on the calling thread.
    std::size_t run_ui_closures() { return drain(ui_closures_); }

    // Plays the UI thread: runs closures as they come until `done` holds or the budget ends.
    bool pump_ui_until(const std::function<bool()>& done,
                       std::chrono::milliseconds budget = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        while (!done()) {
            if (run_ui_closures() == 0) {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(10));
            }
            if (std::chrono::steady_clock::now() > deadline) return done();
        }
        return true;
    }

    // Also waits for the tasks that those tasks spawn (a play's exit watcher).
    void join_tasks() {
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty()) return;
            for (auto& thread : threads) thread.join();
        }
    }

    [[nodiscard]] std::size_t spawned_count() const {
        std::lock_guard lock(mutex_);
        return spawned_;
    }
    [[nodiscard]] std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    [[nodiscard]] std::vector<EmittedEvent> events_named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<EmittedEvent> out;
        for (const auto& event : events_)
            if (event.name == name) out.push_back(event);
        return out;
    }
    // Waits until an event of that name has been emitted `count` times; false at the budget's end.
    bool wait_for_event(std::string_view name, std::size_t count = 1,
                        std::chrono::milliseconds budget = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, budget, [&] {
            std::size_t seen = 0;
            for (const auto& event : events_) seen += event.name == name ? 1 : 0;
            return seen >= count;
        });
    }
    [[nodiscard]] std::vector<ExternalWindow> opened_windows() const {
        std::lock_guard lock(mutex_);
        return opened_windows_;
    }
    [[nodiscard]] std::vector<std::string> closed_windows() const {
        std::lock_guard lock(mutex_);
        return closed_windows_;
    }

  private:
    std::size_t drain(std::deque<std::function<void()>>& queue) {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (queue.empty()) return ran;
                next = std::move(queue.front());
                queue.pop_front();
            }
            next();
            ++ran;
        }
    }

    const Tasks tasks_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<EmittedEvent> events_;
    std::deque<std::function<void()>> queued_tasks_;
    std::deque<std::function<void()>> ui_closures_;
    std::vector<std::thread> threads_;
    std::vector<ExternalWindow> opened_windows_;
    std::vector<std::string> closed_windows_;
    std::size_t spawned_ = 0;
    std::optional<std::string> spawn_refusal_;
    std::size_t spawns_still_allowed_ = 0;
};

// The state the window framework would hold, with a real (unused until asked) HTTP client.
inline AppState make_app_state(Endpoints endpoints = Endpoints{}) {
    auto client = http::Client::build();
    if (!client) throw std::runtime_error("http client: " + client.error().chain_text());
    return AppState{
        std::move(*client), std::make_shared<RunningIds>(), {}, std::move(endpoints), {}};
}

// A command call whose answer is kept for the test to read.
class RecordingCall : public CommandCall {
  public:
    struct Outcome {
        bool resolved = false;  // else rejected
        std::string json;
    };

    RecordingCall(std::string name, std::string args_json)
        : name_(std::move(name)), args_json_(std::move(args_json)) {}

    static std::shared_ptr<RecordingCall> make(std::string name, std::string args_json = "{}") {
        return std::make_shared<RecordingCall>(std::move(name), std::move(args_json));
    }

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] const std::string& args_json() const override { return args_json_; }
    void resolve(std::string json) override { settle(true, std::move(json)); }
    void reject(std::string json) override { settle(false, std::move(json)); }

    [[nodiscard]] std::optional<Outcome> outcome() const {
        std::lock_guard lock(mutex_);
        return outcome_;
    }
    // How many times the call was answered; exactly one is the contract.
    [[nodiscard]] int answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::optional<Outcome> wait(std::chrono::milliseconds budget = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, budget, [&] { return outcome_.has_value(); });
        return outcome_;
    }

  private:
    void settle(bool resolved, std::string json) {
        std::lock_guard lock(mutex_);
        ++answers_;
        if (!outcome_) outcome_ = Outcome{resolved, std::move(json)};
        answered_.notify_all();
    }

    std::string name_, args_json_;
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::optional<Outcome> outcome_;
    int answers_ = 0;
};

}  // namespace vantora::testing
