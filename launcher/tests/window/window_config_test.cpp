// The shell configuration, the embedded page table and the injected script, without a display.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include "window/bridge_script.hpp"
#include "window/context.hpp"
#include "window/page_table.hpp"
#include "window/path_commands.hpp"
#include "window/resize_band.hpp"
#include "window_shell/embedded_page.hpp"
#include "window_shell/grant_table.hpp"
#include "window_shell/shell_config.hpp"
#include "window_test_page.hpp"

namespace {

// Reads the file as raw bytes, so the text can be compared byte for byte with a decompressed table
// entry.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every key must have the form plugin:group|command, the group in lower-case letters and the
// command in lower-case letters, digits and underscores; matching keys are counted per group.
TEST(GrantTable, HoldsTheGroupsCommandsAsPluginKeys) {
    const auto keys = vantora::granted_framework_commands();
    const std::regex key_form(R"(plugin:([a-z]+)\|[a-z_0-9]+)");
    std::map<std::string, int> per_group;
    for (const auto& key : keys) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(key, match, key_form)) << key;
        // match[1] is the group captured by the first parentheses, so plugin:window|close counts
        // toward window.
        ++per_group[match[1]];
    }
    // These counts add up to 93 (7+4+5+20+8+1+11+5+32), the total checked below, and the map
    // comparison rejects any group not listed here.
    const std::map<std::string, int> expected{{"app", 7},   {"event", 4},     {"image", 5},
                                              {"menu", 20}, {"path", 8},      {"resources", 1},
                                              {"tray", 11}, {"webview", 5},   {"window", 32}};
    EXPECT_EQ(per_group, expected);
    EXPECT_EQ(keys.size(), 93u);
}

// Commands the page calls must be granted, while commands that would maximise directly, move,
// resize, hide, retitle or navigate must be absent; maximising is reachable only through the
// internal toggle.
TEST(GrantTable, GrantsWhatThePageUsesAndNothingThatMovesOrRetitlesTheWindow) {
    const auto keys = vantora::granted_framework_commands();
    for (const char* used : {"plugin:window|minimize", "plugin:window|close",
                             "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                             "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"})
        EXPECT_TRUE(keys.contains(used)) << used;
    for (const char* refused : {"plugin:window|maximize", "plugin:window|set_title",
                                "plugin:window|hide", "plugin:window|set_position",
                                "plugin:window|set_size", "plugin:webview|navigate"})
        EXPECT_FALSE(keys.contains(refused)) << refused;
}

// Builds the context from the embedded page table and checks the one window it declares:
// frameless, centred, 980 by 640 with a floor of 820 by 560 and no ceiling.
TEST(ShellConfiguration, DescribesTheFramelessMainWindow) {
    auto config = vantora::build_context(vantora::embedded_page_files());
    // On failure the error's chain text is printed before the test stops.
    ASSERT_TRUE(config) << config.error().chain_text();
    const auto& context = config->context;
    EXPECT_EQ(context.product.name, "Vantora Launcher");
    EXPECT_EQ(context.product.version.major, 0u);
    EXPECT_EQ(context.product.version.minor, 4u);
    EXPECT_EQ(context.product.version.patch, 0u);
    EXPECT_EQ(context.granted_window, "main");
    // The context must grant exactly the command set checked above, nothing more or less.
    EXPECT_EQ(context.grants, vantora::granted_framework_commands());

    ASSERT_EQ(context.windows.size(), 1u);
    const auto& window = context.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.title, "Vantora Launcher");
    EXPECT_EQ(window.inner_size.width, 980);
    EXPECT_EQ(window.inner_size.height, 640);
    ASSERT_TRUE(window.min_inner_size);
    EXPECT_EQ(window.min_inner_size->width, 820);
    EXPECT_EQ(window.min_inner_size->height, 560);
    EXPECT_FALSE(window.max_inner_size);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.centered);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.incognito);

    EXPECT_EQ(config->package.name, "vantora-launcher");
    EXPECT_NE(config->package.description.find("kelvar.vantora.net"), std::string::npos);
    EXPECT_EQ(config->package.page_folder, "../src");
    // Only .png bundle icons are checked, each resolved against the parent folder of the icon
    // directory.
    for (const auto& icon : config->package.bundle_icons) {
        if (!icon.ends_with(".png")) continue;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(LAUNCHER_ICONS_DIR).parent_path() / icon))
            << icon;
    }
}

// The built-in icon is 32 by 32 RGBA, so 32 × 32 × 4 = 4096 bytes.
TEST(DefaultIcon, IsAnOpaqueWhiteVOnTheVerticalGradient) {
    const auto icon = vantora::default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) {
        // Row-major RGBA: pixel (15, 22) starts at byte (22 × 32 + 15) × 4 = 2876.
        const auto* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The top and bottom rows hold the two ends of the gradient, fully opaque.
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(pixel(x, 0), (std::array<int, 4>{0x57, 0x64, 0xF0, 255})) << x;
        EXPECT_EQ(pixel(x, 31), (std::array<int, 4>{0x23, 0x1B, 0x60, 255})) << x;
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(pixel(x, y)[3], 255);
            // Each pixel equals its mirror across the vertical centre line, column x against
            // column 31 − x.
            EXPECT_EQ(pixel(x, y), pixel(31 - x, y)) << x << "," << y;  // the V is centred
        }
    EXPECT_EQ(pixel(15, 22), (std::array<int, 4>{255, 255, 255, 255}));  // on the stroke
    // The gradient changes only from row to row, so a pixel between the arms has the same red as
    // the left edge of row 10.
    EXPECT_EQ(pixel(15, 10)[0], pixel(0, 10)[0]);                          // between the arms
}

// Compares the built-in icon with the committed PNG; four channels are required so both share the
// RGBA layout.
TEST(DefaultIcon, MatchesTheCommitted32PixelIcon) {
    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file(LAUNCHER_ICONS_DIR "/32x32.png", &error);
    ASSERT_NE(png, nullptr) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(png), 4);
    const auto icon = vantora::default_window_icon();
    const guchar* pixels = gdk_pixbuf_read_pixels(png);
    const int stride = gdk_pixbuf_get_rowstride(png);
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(0, std::memcmp(pixels + y * stride, &icon.rgba[y * 32 * 4], 32 * 4)) << y;
    g_object_unref(png);
}

// The cases show the lookup order: the exact key, then the path with .html appended, then the path
// with /index.html, and /index.html for anything else, including "/docs/" and the empty path.
TEST(PageTable, FallsBackToHtmlThenIndexThenTheDocument) {
    const auto table = vantora::testing::test_page_files();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/agent.js", "/agent.js"},
        {"agent.js", "/agent.js"},  // a leading "/" is added
        {"/about", "/about.html"},
        {"/about.html", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},
        {"/missing/image.png", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        const auto* file = vitrail::find_page_file(table, path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->key, key) << path;
    }
    // A table without /index.html has nothing to fall back on, so an unknown path gives null.
    const vitrail::EmbeddedFile only_script[] = {{"/app.js", {}}};
    EXPECT_EQ(vitrail::find_page_file(only_script, "/other"), nullptr);
}

// Each embedded table must list exactly the expected keys, in this order, and decompress to the
// bytes of the file it came from.
TEST(PageTable, EmbeddedFilesDecompressToTheirSources) {
    struct Source {
        vitrail::PageTable table;
        std::filesystem::path folder;
        std::vector<std::string> keys;
    };
    const std::vector<Source> sources{
        {vantora::embedded_page_files(), LAUNCHER_PAGE_DIR, {"/index.html", "/app.js", "/style.css"}},
        {vantora::testing::test_page_files(), TEST_PAGE_DIR,
         {"/index.html", "/agent.js", "/about.html", "/docs/index.html"}},
    };
    for (const auto& source : sources) {
        std::vector<std::string> keys;
        for (const auto& file : source.table) {
            keys.emplace_back(file.key);
            // The leading / is dropped from the key, since joining an absolute path would replace
            // the folder instead of appending to it.
            const std::string original = read_file(source.folder / std::string(file.key.substr(1)));
            auto content = vitrail::decompress(file);
            ASSERT_TRUE(content) << content.error();
            EXPECT_EQ(*content, original) << file.key;
            // Files over 1000 bytes must shrink below half their size; a 3000-byte source needs
            // fewer than 1500 compressed bytes.
            if (original.size() > 1000) {
                EXPECT_LT(file.brotli.size(), original.size() / 2) << file.key;
            }
        }
        EXPECT_EQ(keys, source.keys);
    }
}

TEST(PageTable, DamagedStreamsAreErrors) {
    const auto* file = vitrail::find_page_file(vantora::testing::test_page_files(), "/agent.js");
    ASSERT_NE(file, nullptr);
    // Three damaged inputs must each fail: the first half of a valid stream, the whole stream plus
    // one extra zero byte, and four bytes that form no stream.
    const vitrail::EmbeddedFile truncated{"/t.js", file->brotli.first(file->brotli.size() / 2)};
    EXPECT_FALSE(vitrail::decompress(truncated));
    std::vector<unsigned char> trailing(file->brotli.begin(), file->brotli.end());
    trailing.push_back(0);
    EXPECT_FALSE(vitrail::decompress({"/t.js", trailing}));
    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(vitrail::decompress({"/g.js", garbage}));
}

// The type follows the extension; text types carry a UTF-8 charset and an unknown extension gets
// application/octet-stream.
TEST(PageTable, ContentTypeFollowsTheExtension) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/blob", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(vitrail::content_type_for(key), type) << key;
}

TEST(ResizeBand, FindsTheEdgeOrCornerUnderAPoint) {
    struct Case {
        double x, y;
        std::optional<GdkWindowEdge> edge;
    };
    // A 980 x 640 area: a band 6 wide along each edge, and its last 16 along an edge take the
    // corner.
    const Case cases[] = {
        {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {15, 5, GDK_WINDOW_EDGE_NORTH_WEST},
        {5, 15, GDK_WINDOW_EDGE_NORTH_WEST},
        {16, 5, GDK_WINDOW_EDGE_NORTH},
        {490, 0, GDK_WINDOW_EDGE_NORTH},
        {964, 0, GDK_WINDOW_EDGE_NORTH_EAST},
        {979, 15, GDK_WINDOW_EDGE_NORTH_EAST},
        {979, 16, GDK_WINDOW_EDGE_EAST},
        {974, 320, GDK_WINDOW_EDGE_EAST},
        {979.5, 639.5, GDK_WINDOW_EDGE_SOUTH_EAST},
        {963, 637, GDK_WINDOW_EDGE_SOUTH},
        {15, 634, GDK_WINDOW_EDGE_SOUTH_WEST},
        {5, 623, GDK_WINDOW_EDGE_WEST},
        {0, 320, GDK_WINDOW_EDGE_WEST},
        {6, 320, std::nullopt},
        {973, 320, std::nullopt},
        {490, 6, std::nullopt},
        {490, 633, std::nullopt},
        {490, 320, std::nullopt},
        {-1, 320, std::nullopt},
        {980, 320, std::nullopt},
        {490, 640, std::nullopt},
    };
    // With a band 6 wide, x = 5 lies in the west band and x = 6 does not; on the east side 980 − 6
    // = 974 is the first column inside, so 973 is out. Corners reach 16 along each edge: (15, 5)
    // is north-west but (16, 5) is north, and (963, 637) is south because 963 < 980 − 16 = 964.
    // Points at −1, 980 or 640 lie outside the area and give none.
    for (const auto& [x, y, edge] : cases)
        EXPECT_EQ(vitrail::resize_edge_at(x, y, 980, 640), edge) << x << "," << y;
}

// Only three dot-separated unsigned numbers with nothing around them parse; missing or extra
// parts, letters, a prefix, trailing space, an empty part or a sign are refused.
TEST(Version, ParsesOnlyThreePlainNumbers) {
    const auto parsed = vitrail::parse_version("10.4.0");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->major, 10u);
    EXPECT_EQ(parsed->minor, 4u);
    for (const char* bad : {"", "0.4", "0.4.0.1", "0.4.x", "v0.4.0", "0.4.0 ", "0..4", "-1.0.0"})
        EXPECT_FALSE(vitrail::parse_version(bad)) << bad;
}

TEST(PathCommands, WorkOnTheTextOfPaths) {
    struct Case {
        std::string command;
        nlohmann::json args;
        nlohmann::json answer;  // null when the command fails
    };
    // For instance, joining a, b and ../c collapses b/.. to give a/c. Normalising a/./b/../../..
    // climbs past the start and keeps one "..". extname answers without the dot.
    const std::vector<Case> cases{
        {"basename", {{"path", "/a/b/file.tar.gz"}}, "file.tar.gz"},
        {"basename", {{"path", "/a/b/file.txt"}, {"ext", ".txt"}}, "file"},
        {"basename", {{"path", "/a/b/"}}, nullptr},
        {"dirname", {{"path", "/a/b/file.txt"}}, "/a/b"},
        {"dirname", {{"path", "file.txt"}}, nullptr},
        {"extname", {{"path", "/a/file.tar.gz"}}, "gz"},
        {"extname", {{"path", "/a/file"}}, nullptr},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a/b"}}, false},
        {"join", {{"paths", {"a", "b", "../c"}}}, "a/c"},
        {"join", {{"paths", {"a", 3}}}, nullptr},
        {"normalize", {{"path", "a/./b/../../.."}}, ".."},
        {"normalize", {{"path", "/x//y/"}}, "/x/y"},
        {"resolve", {{"paths", {"/r", "s", ".."}}}, "/r"},
        {"basename", {{"path", 5}}, nullptr},
    };
    for (const auto& c : cases) {
        // The outcome has two levels: the outer one says whether the command is known, the inner
        // one whether it succeeded, and a success holds JSON text.
        auto outcome = vitrail::run_path_command(c.command, c.args);
        ASSERT_TRUE(outcome) << c.command;
        if (c.answer.is_null()) {
            EXPECT_FALSE(*outcome) << c.command << " " << c.args.dump();
        } else {
            ASSERT_TRUE(*outcome) << c.command << " " << outcome->error();
            EXPECT_EQ(nlohmann::json::parse(**outcome), c.answer) << c.command << " " << c.args.dump();
        }
    }
    // An unknown command name fails at the outer level.
    EXPECT_FALSE(vitrail::run_path_command("resolve_directory", {{"directory", "home"}}));
}

// The injected script in a bare script context, with stand-ins for the page's globals.
class BridgeScript : public ::testing::Test {
protected:
    void SetUp() override {
        js_ = jsc_context_new();
        evaluate(R"JS(
            var window = globalThis;
            var posted = [];
            var replies = [];  // the next answers of the program, as envelope texts
            var handlers = {};
            window.webkit = { messageHandlers: { vitrail: { postMessage(text) {
                posted.push(JSON.parse(text));
                return Promise.resolve(replies.shift() || '{"ok":true,"value":null}');
            } } } };
            class Element {
                constructor(marked) { this.marked = marked; }
                hasAttribute(name) { return this.marked && name === "data-vitrail-drag-region"; }
            }
            var document = { addEventListener(type, fn) { handlers[type] = fn; } };
            var setTimeout = (fn) => fn();
        )JS");
        // Injects the script with the token every posted message must carry and the label the
        // window object reports.
        evaluate(vitrail::bridge_script("secret-token", "main"));
    }
    void TearDown() override { g_object_unref(js_); }

    // Runs code in the context and returns its result as JSON text. An exception is reported as a
    // test failure and cleared, so the next evaluation starts clean. When no JSON text comes back,
    // the result is an empty string.
    std::string evaluate(const std::string& code) {
        JSCValue* value = jsc_context_evaluate(js_, code.c_str(), static_cast<gssize>(code.size()));
        if (JSCException* exception = jsc_context_get_exception(js_)) {
            ADD_FAILURE() << jsc_exception_get_message(exception);
            jsc_context_clear_exception(js_);
        }
        char* text = jsc_value_to_json(value, 0);
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(value);
        return out;
    }

    JSCContext* js_ = nullptr;
};

// Only button 0 on an element carrying the drag-region attribute acts: a single press starts
// dragging, a double press toggles maximise, and a third press or any other case sends nothing.
TEST_F(BridgeScript, PressesOnTheDragRegionMoveOrMaximiseTheWindow) {
    struct Case {
        int button;
        int detail;
        bool marked;
        std::string command;  // empty: nothing is sent
    };
    const std::vector<Case> cases{
        {0, 1, true, "plugin:window|start_dragging"},
        {0, 2, true, "plugin:window|internal_toggle_maximize"},
        {0, 3, true, ""},
        {0, 1, false, ""},  // a press on a child of the marked element
        {0, 2, false, ""},
        {2, 1, true, ""},  // another button
        {1, 2, true, ""},
    };
    for (const auto& c : cases) {
        // Doubled braces are fmt's escape for a literal brace, so the handler receives an object
        // literal; posted is emptied first so each case sees only its own messages.
        const std::string sent = evaluate(fmt::format(
            "posted = []; handlers.mousedown({{ button: {}, detail: {}, target: new Element({}) }});"
            "posted.map((m) => m.cmd + '/' + m.token)",
            c.button, c.detail, c.marked ? "true" : "false"));
        // Each message is rendered as command/token, so a case that sends one command expects a
        // one-element JSON array.
        const std::string expected = c.command.empty() ? "[]" : "[\"" + c.command + "/secret-token\"]";
        EXPECT_EQ(sent, expected) << c.button << " " << c.detail << " " << c.marked;
    }
}

// Replies are taken in posting order. The first invoke gets the success envelope and resolves with
// its value; the second gets the failure envelope and rejects with the error text alone.
TEST_F(BridgeScript, InvokeResolvesWithTheValueAndRejectsWithThePlainError) {
    evaluate(R"JS(
        var results = [];
        replies.push('{"ok":true,"value":{"a":[1,2]}}', '{"ok":false,"error":"Connecte-toi d\'abord."}');
        __VITRAIL__.core.invoke("one", { k: 1 }).then((v) => results.push(v));
        __VITRAIL__.core.invoke("two").catch((e) => results.push(e));
    )JS");
    EXPECT_EQ(evaluate("results"), R"([{"a":[1,2]},"Connecte-toi d'abord."])");
    // An invoke without arguments still posts an empty object, and both posts carry the token.
    EXPECT_EQ(evaluate("posted.map((m) => [m.cmd, m.args, m.token])"),
              R"([["one",{"k":1},"secret-token"],["two",{},"secret-token"]])");
}

// Listen requests carry handler ids numbered from 1 in call order. A delivery names the event and
// the ids, and only listeners registered for that event are called, each with event, id and
// payload.
TEST_F(BridgeScript, EventsReachOnlyTheirListenersUntilUnlistened) {
    evaluate(R"JS(
        var seen = [];
        var stop;
        __VITRAIL__.event.listen("progress", (e) => seen.push(e)).then((u) => { stop = u; });
        __VITRAIL__.event.listen("other", (e) => seen.push(e));
    )JS");
    EXPECT_EQ(evaluate("posted.map((m) => [m.cmd, m.args])"),
              R"([["plugin:event|listen",{"event":"progress","handler":1}],)"
              R"(["plugin:event|listen",{"event":"other","handler":2}]])");
    // Handler 2 is named but listens to another event, so only handler 1 runs; stop() then posts
    // the unlisten as the third message.
    evaluate(R"(__VITRAIL__.__deliver("progress", [1, 2], {"done": 1}); stop();)");
    EXPECT_EQ(evaluate("seen"), R"([{"event":"progress","id":1,"payload":{"done":1}}])");
    EXPECT_EQ(evaluate("posted[2]"),
              R"({"token":"secret-token","cmd":"plugin:event|unlisten","args":{"event":"progress","eventId":1}})");
    // After unlistening, a delivery to handler 1 reaches no one.
    evaluate(R"(__VITRAIL__.__deliver("progress", [1], {"done": 2});)");
    EXPECT_EQ(evaluate("seen.length"), "1");
}

// Both assignments are wrapped in try. Whether they throw or are ignored, the global and its
// invoke must stay as injected, and the window label stays the one passed to bridge_script.
TEST_F(BridgeScript, TheGlobalObjectCannotBeReplacedByThePage) {
    evaluate(R"JS(
        try { window.__VITRAIL__ = {}; } catch (e) {}
        try { __VITRAIL__.core.invoke = null; } catch (e) {}
    )JS");
    EXPECT_EQ(evaluate("typeof __VITRAIL__.core.invoke"), "\"function\"");
    EXPECT_EQ(evaluate("__VITRAIL__.window.getCurrentWindow().label"), "\"main\"");
}

}  // namespace
