/*
 * Supports tests that drive real windows. The app runs on the calling thread while a driver thread
 * waits on ReportQueue for page reports and posts work to the UI thread through on_ui. wait_on_ui
 * repeats on_ui for polling, and each wait ends at a budget. When the driver returns,
 * run_with_driver keeps asking the UI thread to close the windows until the app's run ends.
 */
#include "window_harness.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace vantora::testing {

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as no display.
    return display != nullptr && *display != '\0';
}

// The stage is logged in seen_ and queued with its data under the lock, and waiters are woken
// after the lock is released.
void ReportQueue::push(std::string stage, nlohmann::json data) {
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(stage);
        pending_.emplace_back(std::move(stage), std::move(data));
    }
    changed_.notify_all();
}

std::optional<nlohmann::json> ReportQueue::wait(const std::string& stage,
                                                std::chrono::milliseconds budget) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    // The predicate runs under the lock on each wake. It takes the first pending report of the
    // wanted stage and removes it, leaving reports of other stages for their own waits; on timeout
    // found stays empty.
    changed_.wait_for(lock, budget, [&] {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->first != stage) continue;
            found = std::move(it->second);
            pending_.erase(it);
            return true;
        }
        return false;
    });
    return found;
}

std::vector<std::string> ReportQueue::stages() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool on_ui(vitrail::App& app, std::function<void()> fn, std::chrono::milliseconds budget) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::function<void()> fn;
    };
    // The state is shared so that a closure still running after a timed-out wait writes to live
    // memory rather than to this frame.
    auto shared = std::make_shared<Shared>();
    shared->fn = std::move(fn);
    app.run_on_ui([shared] {
        shared->fn();
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->done_changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    return shared->done_changed.wait_for(lock, budget, [&] { return shared->done; });
}

bool wait_on_ui(vitrail::App& app, const std::function<bool()>& predicate,
                std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh flag each round, shared for the same reason as in on_ui; a round whose closure
        // misses the budget ends the whole wait with false.
        auto holds = std::make_shared<bool>(false);
        if (!on_ui(app, [holds, predicate] { *holds = predicate(); }, budget)) return false;
        if (*holds) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

vitrail::Status run_with_driver(vitrail::App& app, const vitrail::Context& context,
                                const std::function<void()>& driver) {
    std::atomic<bool> ended{false};
    std::thread thread([&] {
        driver();
        // Retries every 200 ms until one close request has run on the UI thread; ended is set once
        // run returns, so the loop also stops then.
        while (!ended && !on_ui(app, close_all_windows, 200ms)) {
        }
    });
    auto status = app.run(context);
    ended = true;
    thread.join();
    return status;
}

GtkWindow* find_window(std::string_view title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* name = gtk_window_get_title(window);
        // A later match replaces an earlier one, so with several equal titles the last in the list
        // is returned.
        if (name != nullptr && title == name) found = window;
    }
    g_list_free(toplevels);
    return found;
}

void close_all_windows() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL &&
            gtk_widget_get_visible(GTK_WIDGET(item->data)))
            gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(toplevels);
}

std::vector<Rgb> capture(GtkWindow* window, int& width, int& height) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    width = height = 0;
    if (surface == nullptr) return {};
    width = gdk_window_get_width(surface);
    height = gdk_window_get_height(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
    if (pixbuf == nullptr) return {};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<Rgb> out;
    out.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel is found from the row stride and channel count, so a pixbuf with or
            // without alpha is read alike, and only RGB is kept.
            const guchar* p = pixels + y * stride + x * channels;
            out.push_back({p[0], p[1], p[2]});
        }
    g_object_unref(pixbuf);
    return out;
}

}  // namespace vantora::testing
