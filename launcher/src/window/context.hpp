// What an application hands to Vitrail when it starts: product data, its windows, the embedded
// page files, the framework commands its page may call and the default window icon.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "window/page_table.hpp"

namespace vitrail {

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

// Parses "MAJOR.MINOR.PATCH" (plain numbers, nothing around them).
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

struct Size {
    int width = 0;
    int height = 0;
};

// One window created when the application starts. Sizes are logical pixels of the inner area.
struct WindowConfig {
    std::string label;
    std::string page;  // path of an embedded file, e.g. "index.html"
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    bool centered = true;
    bool decorations = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;      // takes the keyboard focus when created
    bool focusable = true;  // can take the keyboard focus
    bool transparent = false;
    bool shadow = true;  // kept as data: GTK 3 draws no shadow around a frameless window
    bool drag_drop = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool javascript = true;
    bool link_preview = true;
    bool autofill = true;
};

// An 8-bit RGBA image, rows from top to bottom.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ProductInfo {
    std::string name;
    Version version;
    std::string identifier;  // reverse-domain application id
};

struct Context {
    ProductInfo product;
    std::vector<WindowConfig> windows;
    PageTable page_files;
    // Framework command keys ("plugin:" + group + "|" + command) granted to the pages of
    // `granted_window`. Everything else is refused.
    std::set<std::string, std::less<>> grants;
    std::string granted_window;
    Icon default_icon;
};

}  // namespace vitrail
