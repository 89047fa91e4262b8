// The frameless main window under real pointer input on the test display (XTest, through
// xdotool): resizing from the band along its edges, moving and maximising from the title bar.
// The window manager applies sizes and positions on its own time, so every check polls the
// window's geometry within a budget.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.hpp"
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
    static Frame frame_now(GtkWindow* window = main_window()) {
        Frame frame;
        GdkWindow* surface =
            window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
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

    // UI thread: where a maximised window lies.
    static Frame work_area() {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
        return {area.x, area.y, area.width, area.height};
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

    // Presses at `at` and drags inwards, after the page's step "watchPresses": the page gets
    // the press at its own x `page_x`, and the window stays as it was.
    void expect_press_reaches_page(Point at, int page_x) {
        Frame before;
        on_ui(app_, [&] { before = frame_now(); });
        EXPECT_TRUE(press_at(at) && move_pointer({at.x - 100, at.y}) && release());
        const auto pressed = reports_.wait("press");
        ASSERT_TRUE(pressed) << "the press did not reach the page";
        EXPECT_EQ((*pressed)["x"], page_x);
        on_ui(app_, [&] { EXPECT_EQ(frame_now(), before); });
    }

    // Moves the pointer to `at` and gives the cursor shown there once it is `expected`, or the
    // last one seen.
    GdkCursorType cursor_at(Point at, GdkCursorType expected) {
        GdkCursorType shown = GDK_BLANK_CURSOR;
        EXPECT_TRUE(move_pointer(at));
        wait_on_ui(
            app_,
            [&] {
                GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                GdkWindow* under =
                    gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr);
                GdkCursor* cursor = under != nullptr ? gdk_window_get_cursor(under) : nullptr;
                shown = cursor != nullptr ? gdk_cursor_get_cursor_type(cursor) : GDK_BLANK_CURSOR;
                return shown == expected;
            },
            2s);
        return shown;
    }
};

TEST_F(PointerTest, TheEdgesAndCornersResizeTheWindowDownToItsMinimum) {
    struct Case {
        const char* grip;
        Point from;  // from the window's origin; negative: from its right or bottom edge
        Point by;
        GdkCursorType cursor;
        int width, height;  // after the drag
        int moved_x;        // how far the left edge went
    };
    // One window, resized by each case in turn.
    const Case cases[] = {
        {"bottom-right corner", {-2, -2}, {100, 80}, GDK_BOTTOM_RIGHT_CORNER, 1080, 720, 0},
        {"right edge", {-2, 300}, {60, 30}, GDK_RIGHT_SIDE, 1140, 720, 0},
        // The right edge stays where it was.
        {"left edge, inwards past the minimum", {1, 300}, {500, 0}, GDK_LEFT_SIDE, 820, 720, 320},
    };
    run([&] {
        Frame frame = shown_frame();
        step("watchPresses");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.grip);
            const Point from = frame.at(c.from.x, c.from.y);
            EXPECT_EQ(cursor_at(from, c.cursor), c.cursor);
            const Frame expected{frame.x + c.moved_x, frame.y, c.width, c.height};
            EXPECT_TRUE(drag(from, c.by, expected));
            on_ui(app_, [&] { frame = frame_now(); });
        }
        // The band's presses never reached the page; a press just inside it does.
        EXPECT_EQ(reports_.stages(), (std::vector<std::string>{"ready", "watchPresses"}));
        expect_press_reaches_page(frame.at(-10, 300), 810);
    });
}

TEST_F(PointerTest, TheTitleBarMovesAndMaximisesAndAMaximisedWindowHasNoBand) {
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
        Frame full;
        EXPECT_TRUE(wait_on_ui(app_,
                               [&] {
                                   full = work_area();
                                   return maximised() && frame_now() == full;
                               }))
            << "not maximised to " << full;
        step("watchPresses");
        expect_press_reaches_page(full.at(-2, full.height / 2), full.width - 2);
        on_ui(app_, [&] { EXPECT_TRUE(maximised()); });
    });
}

TEST_F(PointerTest, AWindowThatCannotBeResizedHasNoBand) {
    config_.windows.front().resizable = false;
    run([&] {
        const Frame frame = shown_frame();
        step("watchPresses");
        expect_press_reaches_page(frame.at(-2, 300), 978);
    });
}

TEST_F(PointerTest, AWindowWithASystemFrameHasNoBand) {
    PlainServer outside;
    // The page tells that it has loaded, and where it was pressed, by navigating; the hook
    // records and cancels those loads.
    outside.route("/signin", reply(200,
                                   "<body style='margin:0;height:100vh'"
                                   " onload=\"location.href='/loaded'\""
                                   " onmousedown=\"location.href='/pressed?x=' + event.clientX\">",
                                   "text/html"));
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto saw = [&](std::string_view what) {
        std::lock_guard lock(mutex);
        return std::find(seen.begin(), seen.end(), outside.url(std::string(what))) != seen.end();
    };
    run([&] {
        ASSERT_TRUE(on_ui(app_, [&] {
            EXPECT_TRUE(app_.open_external_window(
                {"signin", "Connexion", outside.url("/signin"), {480, 600}, true, true},
                [&](std::string_view url) {
                    std::lock_guard lock(mutex);
                    seen.emplace_back(url);
                    return url == outside.url("/signin");
                }));
        }));
        Frame frame;
        ASSERT_TRUE(wait_on_ui(app_, [&] {
            frame = frame_now(find_window("Connexion"));
            return frame.width == 480 && frame.height == 600 && saw("/loaded");
        })) << frame;
        on_ui(app_, [&] { EXPECT_TRUE(gtk_window_get_decorated(find_window("Connexion"))); });
        // A press just inside the edge of its page reaches the page: the frame is the system's.
        EXPECT_TRUE(press_at(frame.at(-2, 300)) && release());
        EXPECT_TRUE(wait_on_ui(app_, [&] { return saw("/pressed?x=478"); }));
    });
}

}  // namespace
}  // namespace vantora::testing
