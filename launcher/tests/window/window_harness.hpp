// Helpers for tests that open real windows: the app runs on the test's main thread while a
// driver thread waits for what the page reports and acts on the UI thread, every wait bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "window/app.hpp"

namespace vantora::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds window_budget = 20s;

[[nodiscard]] bool has_display();

// What a page sends with invoke("report", {stage, ...}), in arrival order.
class ReportQueue {
public:
    void push(std::string stage, nlohmann::json data);
    // The first report of that stage not taken yet, or none when the budget runs out.
    [[nodiscard]] std::optional<nlohmann::json> wait(const std::string& stage,
                                                     std::chrono::milliseconds budget = window_budget);
    // Stages received so far, in order.
    [[nodiscard]] std::vector<std::string> stages() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, nlohmann::json>> pending_;
    std::vector<std::string> seen_;
};

// Runs `fn` on the UI thread and waits for it; false when it did not run within the budget.
bool on_ui(vitrail::App& app, std::function<void()> fn,
           std::chrono::milliseconds budget = window_budget);

// Evaluates `predicate` on the UI thread every few milliseconds until it holds.
bool wait_on_ui(vitrail::App& app, const std::function<bool()>& predicate,
                std::chrono::milliseconds budget = window_budget);

// Runs the app on this thread and `driver` on a thread of its own; whatever the driver leaves
// open is closed when it returns.
vitrail::Status run_with_driver(vitrail::App& app, const vitrail::Context& context,
                                const std::function<void()>& driver);

// UI thread: the open toplevel with this title, or null.
[[nodiscard]] GtkWindow* find_window(std::string_view title);
// UI thread: closes every toplevel.
void close_all_windows();

struct Rgb {
    std::uint8_t r, g, b;
};
// UI thread: the window's pixels as the X server shows them (empty when not shown).
[[nodiscard]] std::vector<Rgb> capture(GtkWindow* window, int& width, int& height);

}  // namespace vantora::testing
