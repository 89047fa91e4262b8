/*
 * Holds the fixed table of framework command groups that the main window's page may call, and
 * flattens it into lookup keys. granted_framework_commands walks every group and every command in
 * it. It builds a fresh set of keys on each call, and nothing is cached or shared between calls.
 */
#include "window_shell/grant_table.hpp"

#include <array>
#include <initializer_list>

namespace vantora {

namespace {

// A group name and its command names, all views of string literals, so the table copies no text
// until keys are built.
struct GrantGroup {
    std::string_view group;
    std::initializer_list<std::string_view> commands;
};

// The default permission set of each group, plus window close, minimize, set_focus and
// start_dragging and webview create_webview_window.
const std::array<GrantGroup, 9> grant_groups{{
    {"app",
     {"bundle_type", "identifier", "register_listener", "remove_listener",
      "supports_multiple_windows", "vitrail_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "insert", "is_checked", "is_enabled", "items", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
      "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus",
      "start_dragging", "theme", "title"}},
}};

}  // namespace

// Example: group "window" with command "close" gives "plugin:window|close". A command named in two
// groups, such as set_icon under menu and under tray, yields two distinct keys because the group
// is part of the key.
std::set<std::string, std::less<>> granted_framework_commands() {
    // The transparent comparator std::less<> lets callers look a key up with a string_view without
    // building a std::string.
    std::set<std::string, std::less<>> keys;
    for (const auto& [group, commands] : grant_groups)
        for (std::string_view command : commands)
            keys.insert("plugin:" + std::string(group) + "|" + std::string(command));
    return keys;
}

}  // namespace vantora
