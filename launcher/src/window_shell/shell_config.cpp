/*
 * Assembles the framework context the launcher runs with, together with its package data. The
 * context holds the product name, version and identifier, the single main window, the page files,
 * the granted commands and a drawn default icon. build_context parses the version text first and
 * returns a failure, before filling anything, when it is not a semantic version.
 * default_window_icon paints its pixels from distances computed by segment_distance.
 */
#include "window_shell/shell_config.hpp"

#include <algorithm>
#include <cmath>

#include "core/network_hosts.hpp"
#include "window_shell/grant_table.hpp"

namespace vantora {

namespace {

constexpr std::string_view product_name = "Vantora Launcher";
constexpr std::string_view version_text = "0.4.0";
constexpr std::string_view identifier = "net.vantora.launcher";

vitrail::WindowConfig main_window() {
    vitrail::WindowConfig window;
    window.label = std::string(main_window_label);
    window.page = "index.html";
    window.title = std::string(product_name);
    window.inner_size = {980, 640};
    window.min_inner_size = vitrail::Size{820, 560};
    window.centered = true;
    window.decorations = false;  // the page draws its own title bar
    // Every other setting keeps the framework's default: resizable, maximisable, minimisable,
    // closable, visible, focused, opaque, shadowed, script on, no zoom keys, no extensions.
    return window;
}

// Designated initializers must follow PackageInfo's declaration order, so reordering the fields
// there breaks this initializer at compile time.
PackageInfo package() {
    return {
        .name = "vantora-launcher",
        .description = "Launcher officiel du réseau Vantora : installe le jeu avec Fabric, "
                       "synchronise les mods depuis le manifeste du serveur et lance le jeu "
                       "connecté à " + std::string(KELVAR_HOST) + ".",
        .authors = "",
        .page_folder = "../src",
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"},
    };
}

// Distance from p to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    // Projects p onto the line through a and b and clamps the projection factor t to [0, 1], so
    // points past either end measure to that end. With a (9, 8), b (16, 24) and p (0, 0), t comes
    // out negative and is clamped to 0, and the distance is hypot(9, 8), about 12.04. a and b must
    // differ, or the denominator is zero.
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

vitrail::Icon default_window_icon() {
    constexpr int size = 32;
    constexpr double top[3] = {0x57, 0x64, 0xF0};
    constexpr double bottom[3] = {0x23, 0x1B, 0x60};
    constexpr double half_stroke = 2.2;
    vitrail::Icon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (int y = 0; y < size; ++y) {
        // Gradient factor: 0 on the top row and 1 on the bottom row (y / 31).
        const double t = static_cast<double>(y) / (size - 1);
        for (int x = 0; x < size; ++x) {
            // The two strokes of the "V", from the upper corners down to the middle.
            const double px = x + 0.5, py = y + 0.5;
            const double distance = std::min(segment_distance(px, py, 9, 8, 16, 24),
                                             segment_distance(px, py, 23, 8, 16, 24));
            // Coverage is full within 1.7 of a stroke's centre line, 0.5 at exactly half_stroke
            // (2.2) and 0 from 2.7 on; this one-pixel ramp smooths the edges.
            const double ink = std::clamp(half_stroke + 0.5 - distance, 0.0, 1.0);
            std::uint8_t* pixel = &icon.rgba[(y * size + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const double background = top[c] + (bottom[c] - top[c]) * t;
                // Blends the row's gradient colour toward white by the coverage: ink 0 keeps the
                // background, and ink 1 gives 255.
                pixel[c] = static_cast<std::uint8_t>(std::lround(background + (255 - background) * ink));
            }
            pixel[3] = 255;
        }
    }
    return icon;
}

Result<ShellConfiguration> build_context(vitrail::PageTable page_files) {
    auto version = vitrail::parse_version(version_text);
    if (!version) return fail("version {} is not a semantic version", version_text);
    ShellConfiguration config;
    config.context.product = {std::string(product_name), *version, std::string(identifier)};
    config.context.windows = {main_window()};
    config.context.page_files = page_files;
    config.context.grants = granted_framework_commands();
    config.context.granted_window = std::string(main_window_label);
    config.context.default_icon = default_window_icon();
    config.package = package();
    return config;
}

}  // namespace vantora
