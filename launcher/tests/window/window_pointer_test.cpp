// The frameless main window under real pointer input on the test display (XTest, through
// xdotool): moving and maximising from the title bar.
// The window manager applies sizes and positions on its own time, so every check polls the
// window's geometry within a budget.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace vantora::testing {
namespace {

struct Point {
    int x = 0;
    int y = 0;
};

// Where the window is on the screen and its inner size.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] Point at(int dx, int dy) const {
        return {x + (dx < 0 ? width + dx : dx), y + (dy < 0 ? height + dy : dy)};
    }
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << f.width << "x" << f.height << " at " << f.x << "," << f.y;
}

bool xdotool(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                  nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (!ran) {
        ADD_FAILURE() << "xdotool: " << error->message;
        g_error_free(error);
        return false;
    }
    return g_spawn_check_wait_status(status, nullptr);
}

bool move_pointer(Point to) {
    return xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)});
}
// Moves there and presses the main button, in that order.
bool press_at(Point at) {
    return xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "mousedown", "1"});
}
bool release() { return xdotool({"mouseup", "1"}); }

class PointerTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        gchar* found = g_find_program_in_path("xdotool");
        ASSERT_NE(found, nullptr) << "pointer tests need xdotool (scripts/install-deps.sh --tests)";
        g_free(found);
    }

    // UI thread.
    static Frame frame_now() {
        Frame frame;
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(main_window()));
        if (surface == nullptr || !gdk_window_is_viewable(surface)) return frame;
        gdk_window_get_origin(surface, &frame.x, &frame.y);
        frame.width = gdk_window_get_width(surface);
        frame.height = gdk_window_get_height(surface);
        return frame;
    }

    // Waits until the window's frame is `expected`; `last` keeps what was seen.
    bool frame_becomes(const Frame& expected, Frame& last,
                       std::chrono::milliseconds budget = window_budget) {
        return wait_on_ui(
            app_, [&] { return (last = frame_now()) == expected; }, budget);
    }

    Frame shown_frame() {
        Frame frame;
        EXPECT_TRUE(wait_on_ui(app_, [&] {
            frame = frame_now();
            return frame.width == 980 && frame.height == 640;
        })) << frame;
        return frame;
    }

    // UI thread.
    static bool maximised() {
        return (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(main_window()))) &
                GDK_WINDOW_STATE_MAXIMIZED) != 0;
    }

    // Presses the main button at `from`, moves the pointer by `by` and releases it once the
    // window shows `expected`. The window manager takes the pointer over some time after the
    // press and follows only the motions it sees from then on, so the last stretch of the move
    // is repeated until the frame is reached or the budget runs out.
    ::testing::AssertionResult drag(Point from, Point by, const Frame& expected) {
        const Point to{from.x + by.x, from.y + by.y};
        Frame last;
        bool reached = press_at(from);
        const auto deadline = std::chrono::steady_clock::now() + window_budget;
        while (reached && std::chrono::steady_clock::now() < deadline) {
            reached = move_pointer({to.x - 1, to.y - 1}) && move_pointer(to);
            if (reached && frame_becomes(expected, last, 300ms)) break;
        }
        release();
        if (reached && frame_becomes(expected, last)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected " << expected << ", got " << last;
    }
};

TEST_F(PointerTest, TheTitleBarMovesAndMaximisesTheWindow) {
    run([&] {
        const Frame start = shown_frame();
        const Point title = start.at(start.width / 2, 20);
        EXPECT_TRUE(drag(title, {60, 40}, {start.x + 60, start.y + 40, start.width, start.height}));

        const Point moved_title{title.x + 60, title.y + 40};
        // A quick double click, its first press released before the page asks for the drag;
        // long enough after the drag's press that the two do not make a double click.
        gint double_click_ms = 0;
        on_ui(app_, [&] {
            g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms,
                         nullptr);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(double_click_ms) + 200ms);
        EXPECT_TRUE(move_pointer(moved_title));
        EXPECT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
        EXPECT_TRUE(wait_on_ui(app_, maximised));
    });
}

}  // namespace
}  // namespace vantora::testing
