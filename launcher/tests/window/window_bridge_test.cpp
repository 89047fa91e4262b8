// The framework in real windows: the main window from the shell configuration showing the test
// page from its embedded table, calls through the bridge, events, window commands, and outside
// pages without a bridge.
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_server.hpp"
#include "window_fixture.hpp"

namespace vantora::testing {
namespace {

using nlohmann::json;

// Builds an HTML reply for the PlainServer routes below.
Reply html(std::string body) { return reply(200, std::move(body), "text/html"); }

TEST_F(WindowTest, OpensFramelessCentredAtTheConfiguredSizeAndKeepsItsMinimum) {
    run([&] {
        int width = 0, height = 0, x = 0, y = 0;
        // This waits on the UI thread until the window is mapped at 980 by 640; if it never gets
        // there, the last size read is printed.
        EXPECT_TRUE(wait_on_ui(app_, [&] {
            GtkWindow* window = main_window();
            gtk_window_get_size(window, &width, &height);
            gtk_window_get_position(window, &x, &y);
            return gtk_widget_get_mapped(GTK_WIDGET(window)) && width == 980 && height == 640;
        })) << width << "x" << height;
        on_ui(app_, [&] {
            GtkWindow* window = main_window();
            EXPECT_FALSE(gtk_window_get_decorated(window));
            EXPECT_TRUE(gtk_window_get_resizable(window));
            GdkRectangle screen;
            gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
            // A 40-pixel tolerance allows for small offsets from exact centring.
            EXPECT_NEAR(x, (screen.width - 980) / 2, 40);
            EXPECT_NEAR(y, (screen.height - 640) / 2, 40);
            // The size asked for is below the minimum; the wait that follows expects the window to
            // stop at 820 by 560.
            gtk_window_resize(window, 300, 200);
        });
        // Shrinking stops at the minimum.
        EXPECT_TRUE(wait_on_ui(app_, [&] {
            gtk_window_get_size(main_window(), &width, &height);
            return width == 820 && height == 560;
        })) << width << "x" << height;
    });
}

TEST_F(WindowTest, ServesThePageFilesWithTheirFallbacks) {
    run([&] {
        // Each entry gives the start of a fetched file and its content type. The missing file must
        // come back as a page that starts with a doctype, not as an error.
        const json files = step("fetches");
        EXPECT_EQ(files["about"]["first"], "<!-- about page -->");
        EXPECT_EQ(files["docs"]["first"], "<!-- docs index -->");
        EXPECT_EQ(files["missing"]["first"], "<!DOCTYPE html>");
        EXPECT_EQ(files["missing"]["type"], "text/html; charset=utf-8");
        EXPECT_EQ(files["script"]["type"], "text/javascript; charset=utf-8");
    });
}

TEST_F(WindowTest, AnswersCallsOnceAndRefusesWhatIsNotGranted) {
    run([&] {
        const json calls = step("calls");
        // Non-ASCII text must come through the bridge unchanged, in results and in errors alike.
        EXPECT_EQ(calls["echo"], (json{{"ok", {{"text", "é — ok"}, {"n", 7}}}}));
        EXPECT_EQ(calls["failing"], (json{{"err", "refusé — à cause d’un test"}}));
        EXPECT_EQ(calls["slow"], (json{{"ok", "late"}}));
        EXPECT_EQ(calls["unknown"], (json{{"err", "Command nope not found"}}));
        // A command outside the grant table and one with no implementation on this platform fail
        // with different messages.
        EXPECT_EQ(calls["notGranted"],
                  (json{{"err", "plugin:window|maximize not allowed: not in the grant table"}}));
        EXPECT_EQ(calls["granted"], (json{{"ok", "Vantora Launcher"}}));
        EXPECT_EQ(calls["unsupported"],
                  (json{{"err", "plugin:tray|set_title is not supported on this platform"}}));
        EXPECT_EQ(calls["path"], (json{{"ok", "a/c"}}));
        EXPECT_EQ(calls["label"], "main");
    });
}

TEST_F(WindowTest, RefusesMessagesWithoutTheLaunchToken) {
    run([&] {
        const json forged = step("forged");
        EXPECT_EQ(forged["answer"],
                  (json{{"ok", false}, {"error", "message refused: wrong bridge token"}}));
        // Only ready and forged are reported, so the refused message set off nothing else on the
        // page.
        EXPECT_EQ(reports_.stages(), (std::vector<std::string>{"ready", "forged"}));
    });
}

TEST_F(WindowTest, EventsFromAnyThreadReachListenersUntilUnlistened) {
    run([&] {
        // The event is emitted from a separate thread, which is joined before waiting, so delivery
        // must not depend on the calling thread.
        std::thread([&] { EXPECT_TRUE(app_.emit("ping", R"({"n":1,"text":"é"})")); }).join();
        auto ping = reports_.wait("ping");
        ASSERT_TRUE(ping);
        EXPECT_EQ((*ping)["event"]["event"], "ping");
        EXPECT_EQ((*ping)["event"]["payload"], (json{{"n", 1}, {"text", "é"}}));
        EXPECT_TRUE((*ping)["event"]["id"].is_number());

        // emit refuses a payload that is not JSON.
        EXPECT_FALSE(app_.emit("ping", "{not json"));
        step("unlisten");
        EXPECT_TRUE(app_.emit("ping", R"({"n":2})"));
        step("fetches");  // delivered after the second ping, in order
        // No second ping report appears between unlisten and fetches, which shows the listener was
        // removed.
        EXPECT_EQ(reports_.stages(), (std::vector<std::string>{"ready", "ping", "unlisten", "fetches"}));
    });
}

TEST_F(WindowTest, TheDragRegionsDoubleClickMaximisesAndMinimiseAndCloseWork) {
    auto state = [&] {
        return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(main_window())));
    };
    run([&] {
        ASSERT_TRUE(wait_on_ui(app_, [&] { return gtk_widget_get_mapped(GTK_WIDGET(main_window())); }));
        step("doubleClick");
        // Each double click toggles the maximised state, read from the GDK window state bits.
        EXPECT_TRUE(wait_on_ui(app_, [&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) != 0; }));
        step("doubleClick");
        EXPECT_TRUE(wait_on_ui(app_, [&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) == 0; }));

        EXPECT_EQ(step("minimize")["answer"], (json{{"ok", nullptr}}));
        EXPECT_TRUE(wait_on_ui(app_, [&] { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }));

        // The atomic is static because the callback, turned into a plain function pointer with +,
        // cannot capture; it is reset on every run.
        static std::atomic<bool> destroyed;
        destroyed = false;
        on_ui(app_, [&] {
            g_signal_connect(main_window(), "destroy",
                             G_CALLBACK(+[](GtkWidget*, gpointer) { destroyed = true; }), nullptr);
        });
        // The close step is emitted directly rather than through step. Success is judged by the
        // destroy signal, polled until window_budget runs out.
        EXPECT_TRUE(app_.emit("step", R"({"name":"close"})"));
        const auto deadline = std::chrono::steady_clock::now() + window_budget;
        while (!destroyed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(destroyed) << "the page's close did not close the window";
    });
}

TEST_F(WindowTest, TheMainPageCannotNavigateAway) {
    PlainServer outside;
    outside.route("/elsewhere", html("<p>away</p>"));
    run([&] {
        step("leave", outside.url("/elsewhere"));
        // Still our page: it answers the next step, and the outside server saw nothing.
        EXPECT_EQ(step("calls")["label"], "main");
        EXPECT_EQ(outside.count(), 0u);
    });
}

TEST_F(WindowTest, AnOutsidePageHasNoBridgeAndTheHookCanCancel) {
    PlainServer outside;
    // The page tells what it finds by navigating to /found?...; the hook records and cancels it.
    outside.route("/signin", html(R"(<script>
                                location.href = "/found?vitrail=" + typeof window.__VITRAIL__ +
                                  "&handler=" + typeof (window.webkit && window.webkit.messageHandlers &&
                                                        window.webkit.messageHandlers.vitrail);
                              </script>)"));
    // seen is written from the navigation hook and read on the test thread, so both sides take the
    // mutex.
    std::mutex mutex;
    std::vector<std::string> seen;
    std::atomic<bool> found{false};
    run([&] {
        ASSERT_TRUE(on_ui(app_, [&] {
            auto opened = app_.open_external_window(
                {"signin", "Connexion", outside.url("/signin"), {480, 600}, true, true},
                [&](std::string_view url) {
                    std::lock_guard lock(mutex);
                    seen.emplace_back(url);
                    // Returning true lets the navigation go ahead; the /found address is recorded
                    // and then refused.
                    if (url.find("/found") == std::string_view::npos) return true;
                    found = true;
                    return false;
                });
            EXPECT_TRUE(opened) << opened.error();
            // A second window with the label signin must be refused while the first one is open.
            EXPECT_FALSE(app_.open_external_window({"signin", "", "about:blank", {1, 1}, true, true}, {}));
        }));
        EXPECT_TRUE(wait_on_ui(app_, [&] { return found.load(); }));
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0], outside.url("/signin"));
            // Both values come back as undefined: the outside page sees neither the bridge object
            // nor the message handler.
            EXPECT_EQ(seen[1], outside.url("/found?vitrail=undefined&handler=undefined"));
        }
        EXPECT_EQ(outside.count(), 1u);  // the cancelled address was never fetched
        on_ui(app_, [&] { app_.close_window("signin"); });
        // The window is found by its title and must disappear after close_window.
        EXPECT_TRUE(wait_on_ui(app_, [&] { return find_window("Connexion") == nullptr; }));
        EXPECT_NE(main_window(), nullptr);  // the main window stays open
    });
}

TEST_F(WindowTest, ShowsThePageOnScreen) {
    run([&] {
        int width = 0, height = 0;
        std::vector<Rgb> pixels;
        EXPECT_TRUE(wait_on_ui(app_, [&] {
            pixels = capture(main_window(), width, height);
            std::size_t background = 0, bright = 0;
            for (const Rgb& p : pixels) {
                // This counts pixels equal to the expected background RGB and pixels that are near
                // white. More than half background plus over 100 bright pixels means the page was
                // painted.
                if (p.r == 0x0a && p.g == 0x0d && p.b == 0x2a) ++background;
                if (p.r > 200 && p.g > 200 && p.b > 200) ++bright;
            }
            return !pixels.empty() && background > pixels.size() / 2 && bright > 100;
        })) << "the window shows no page: " << width << "x" << height;
        // The resize band along the edges lets the page show through.
        for (int x : {0, width - 1}) {
            // This is the row-major index of the first and last pixel of the middle row; for
            // example, width 980 and height 640 give 320*980 and 320*980+979.
            const Rgb& p = pixels[static_cast<std::size_t>(height / 2) * width + x];
            EXPECT_TRUE(p.r == 0x0a && p.g == 0x0d && p.b == 0x2a) << "at x " << x;
        }
    });
}

}  // namespace
}  // namespace vantora::testing
