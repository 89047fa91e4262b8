// The framework's own commands, by group. Keys reach here only after the grant check.
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "window/app_impl.hpp"
#include "window/path_commands.hpp"

namespace vitrail {

namespace {

using nlohmann::json;

// Reported to pages by app|vitrail_version, apart from the product version held in the context.
constexpr std::string_view framework_version = "0.1.0";

json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }
json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }

// Describes a monitor for the page, or gives JSON null when there is no monitor. GDK gives
// geometry in logical pixels, so position and size are multiplied by the scale factor: a 1920-wide
// area at scale 2 is reported as 3840. A monitor without a model name gets a null name.
json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {{"name", model ? json(model) : json(nullptr)},
            {"position", position_json(area.x * scale, area.y * scale)},
            {"size", size_json(area.width * scale, area.height * scale)},
            {"scaleFactor", scale}};
}

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
    // An empty name is refused, and any byte outside the set, such as a space or a dot, refuses
    // the whole name: "app:ready" passes, "app.ready" does not.
    if (name.empty()) return false;
    for (char c : name)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

// Errors from string_arg pass through unchanged; only a string that was read is then checked
// character by character.
std::expected<std::string, std::string> event_arg(const json& args, std::string_view command) {
    auto name = string_arg(args, "event", command);
    if (name && !valid_event_name(*name))
        return std::unexpected(fmt::format("invalid event name `{}`", *name));
    return name;
}

// Only non-negative whole JSON numbers pass: 3 is accepted, while -1, 2.5 and "3" are refused with
// one message naming the command and the key.
std::expected<std::uint64_t, std::string> id_arg(const json& args, std::string_view key,
                                                 std::string_view command) {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_number_unsigned())
        return std::unexpected(
            fmt::format("invalid args for {}: `{}` must be a whole number", command, key));
    return found->get<std::uint64_t>();
}

// Every command in this group, even one it does not know, first needs a valid `event`. Listener
// ids are the numbers the page script allots, and they are stored per calling window.
Outcome event_command(App::Impl& app, WebWindow& caller, std::string_view command,
                      const std::string& key, const json& args) {
    auto event = event_arg(args, key);
    if (!event) return refuse(event.error());
    if (command == "listen") {
        auto handler = id_arg(args, "handler", key);
        if (!handler) return refuse(handler.error());
        // A second listen with the same id replaces the event name that id was stored under; the
        // answer echoes the id.
        caller.listeners[*handler] = *event;
        return answer(*handler);
    }
    if (command == "unlisten") {
        auto id = id_arg(args, "eventId", key);
        if (!id) return refuse(id.error());
        // Erasing an id that is not registered is not an error, and the stored event name is not
        // compared with the one given.
        caller.listeners.erase(*id);
        return answer(nullptr);
    }
    // A missing payload is delivered as JSON null.
    const json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    if (command == "emit") {
        // Without a label, deliver reaches the listeners of every bridged window, the caller's
        // included.
        app.deliver(*event, payload);
        return answer(nullptr);
    }
    if (command == "emit_to") {
        auto target = string_arg(args, "target", key);
        if (!target) return refuse(target.error());
        // Only the window labelled `target` is asked to deliver, and the call is answered with
        // null once deliver returns.
        app.deliver(*event, payload, *target);
        return answer(nullptr);
    }
    return not_supported(key);
}

// Gives the labels of the windows that open_windows returns, in its order.
json window_labels(const App::Impl& app) {
    json labels = json::array();
    for (const WebWindow* window : app.open_windows()) labels.push_back(window->label);
    return labels;
}

// Answers read-only questions about the calling window. Maximised, minimised, fullscreen and
// always-on-top come from the caller's recorded state flags; the other flags ask GTK directly.
// Sizes and positions are multiplied by the widget scale factor, so they are in device pixels.
Outcome window_query(const App::Impl& app, WebWindow& caller, std::string_view command,
                     const std::string& key, const json& args) {
    GtkWindow* gtk = caller.window;
    GtkWidget* view = GTK_WIDGET(caller.view);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(gtk));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
    const auto state = [&](GdkWindowState flag) { return (caller.state & flag) != 0; };

    if (command == "is_maximized") return answer(state(GDK_WINDOW_STATE_MAXIMIZED));
    if (command == "is_minimized") return answer(state(GDK_WINDOW_STATE_ICONIFIED));
    if (command == "is_fullscreen") return answer(state(GDK_WINDOW_STATE_FULLSCREEN));
    if (command == "is_always_on_top") return answer(state(GDK_WINDOW_STATE_ABOVE));
    if (command == "is_focused") return answer(gtk_window_is_active(gtk) != FALSE);
    if (command == "is_decorated") return answer(gtk_window_get_decorated(gtk) != FALSE);
    if (command == "is_resizable") return answer(gtk_window_get_resizable(gtk) != FALSE);
    if (command == "is_visible") return answer(gtk_widget_get_visible(GTK_WIDGET(gtk)) != FALSE);
    if (command == "is_closable") return answer(gtk_window_get_deletable(gtk) != FALSE);
    if (command == "is_enabled") return answer(gtk_widget_is_sensitive(GTK_WIDGET(gtk)) != FALSE);
    if (command == "is_maximizable") return answer(caller.maximizable);
    if (command == "is_minimizable") return answer(caller.minimizable);
    // A window with no title answers an empty string rather than null.
    if (command == "title") return answer(gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : "");
    if (command == "scale_factor") return answer(scale);
    if (command == "get_all_windows") return answer(window_labels(app));
    if (command == "theme") {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                     nullptr);
        return answer(dark ? "dark" : "light");
    }
    // The inner size is the web view's allocation, the area the page fills.
    if (command == "inner_size")
        return answer(size_json(gtk_widget_get_allocated_width(view) * scale,
                                gtk_widget_get_allocated_height(view) * scale));
    // Frame extents need a realized GDK window, so before the window is shown the query is
    // refused.
    if (command == "outer_size" || command == "outer_position") {
        if (surface == nullptr) return refuse("the window is not shown");
        GdkRectangle frame;
        gdk_window_get_frame_extents(surface, &frame);
        if (command == "outer_size") return answer(size_json(frame.width * scale, frame.height * scale));
        return answer(position_json(frame.x * scale, frame.y * scale));
    }
    if (command == "inner_position") {
        if (surface == nullptr) return refuse("the window is not shown");
        int x = 0, y = 0;
        // The origin is the client area's top-left on screen, so it can differ from outer_position
        // by the frame.
        gdk_window_get_origin(surface, &x, &y);
        return answer(position_json(x * scale, y * scale));
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
    // With no GDK window yet, the current monitor is JSON null, not an error.
    if (command == "current_monitor")
        return answer(surface ? monitor_json(gdk_display_get_monitor_at_window(display, surface))
                              : json(nullptr));
    if (command == "primary_monitor") return answer(monitor_json(gdk_display_get_primary_monitor(display)));
    if (command == "available_monitors") {
        json monitors = json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return answer(monitors);
    }
    // The point arrives in device pixels and is divided by the scale before GDK looks it up: at
    // scale 2, (3000, 401) becomes (1500, 200), because the cast truncates toward zero.
    if (command == "monitor_from_point") {
        const auto x = args.find("x"), y = args.find("y");
        if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
            return refuse(fmt::format("invalid args for {}: `x` and `y` must be numbers", key));
        return answer(monitor_json(gdk_display_get_monitor_at_point(
            display, static_cast<int>(x->get<double>() / scale),
            static_cast<int>(y->get<double>() / scale))));
    }
    if (command == "cursor_position") {
        // Reads the pointer of the display's default seat, scaled like the other positions.
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return answer(position_json(x * scale, y * scale));
    }
    return not_supported(key);  // activity_name, scene_identifier: mobile systems only
}

// Handles commands that act on the calling window; anything else falls through to window_query,
// which ends with not_supported.
Outcome window_command(App::Impl& app, WebWindow& caller, std::string_view command,
                       const std::string& key, const json& args) {
    GtkWindow* gtk = caller.window;
    if (command == "close") {
        close_soon(caller);
        return answer(nullptr);
    }
    if (command == "minimize") {
        // Minimising a window configured as not minimisable is refused. Toggling maximisation
        // below instead answers null and does nothing, so a double click on a drag region never
        // yields an error.
        if (!caller.minimizable) return refuse("this window cannot be minimised");
        gtk_window_iconify(gtk);
        return answer(nullptr);
    }
    if (command == "internal_toggle_maximize") {
        if (!caller.maximizable) return answer(nullptr);
        // The direction comes from the recorded state: a maximised window is restored, any other
        // is maximised.
        if (caller.state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(gtk);
        else gtk_window_maximize(gtk);
        return answer(nullptr);
    }
    if (command == "start_dragging") {
        // GTK needs the button, root coordinates and time of a real press to start a move, so this
        // reuses the window's last recorded press and refuses when there is none.
        if (!caller.last_press) return refuse("no mouse press to drag the window from");
        const Press& press = *caller.last_press;
        gtk_window_begin_move_drag(gtk, static_cast<gint>(press.button), press.x_root,
                                   press.y_root, press.time);
        return answer(nullptr);
    }
    if (command == "set_focus") {
        // Presenting shows, raises and focuses the window.
        gtk_window_present(gtk);
        return answer(nullptr);
    }
    return window_query(app, caller, command, key, args);
}

// Answers from the product data of the running context, which must be set; app_impl marks that
// pointer as valid while running.
Outcome app_command(const App::Impl& app, std::string_view command, const std::string& key) {
    const ProductInfo& product = app.context->product;
    // The version is rejoined from its three numbers: {1, 4, 0} gives "1.4.0".
    if (command == "version")
        return answer(fmt::format("{}.{}.{}", product.version.major, product.version.minor,
                                  product.version.patch));
    if (command == "identifier") return answer(product.identifier);
    if (command == "vitrail_version") return answer(framework_version);
    if (command == "supports_multiple_windows") return answer(true);
    return not_supported(key);  // bundle_type, register_listener, remove_listener
}

// Base folders by name; the "app_" ones are the application's own folder inside them.
std::optional<std::filesystem::path> base_directory(std::string_view name,
                                                    const std::string& identifier) {
    // A name with the "app_" prefix selects the same base folder with the product identifier
    // appended, so "app_config" gives the user config folder followed by the identifier. "home"
    // and "temp" exist only without the prefix, so "app_home" and any unknown name give nullopt.
    const std::string_view app_prefix = "app_";
    const bool own = name.starts_with(app_prefix);
    const std::string_view base = own ? name.substr(app_prefix.size()) : name;
    std::filesystem::path folder;
    if (base == "home" && !own) folder = g_get_home_dir();
    else if (base == "temp" && !own) folder = g_get_tmp_dir();
    else if (base == "data") folder = g_get_user_data_dir();
    else if (base == "config") folder = g_get_user_config_dir();
    else if (base == "cache") folder = g_get_user_cache_dir();
    else return std::nullopt;
    return own ? folder / identifier : folder;
}

Outcome path_command(const App::Impl& app, std::string_view command, const std::string& key,
                     const json& args) {
    // Path commands that need no application data are tried first; only when they give no outcome
    // is resolve_directory handled here.
    if (auto outcome = run_path_command(command, args)) return *outcome;
    if (command != "resolve_directory") return not_supported(key);
    auto name = string_arg(args, "directory", key);
    if (!name) return refuse(name.error());
    auto folder = base_directory(*name, app.context->product.identifier);
    if (!folder) return refuse(fmt::format("unknown base directory `{}`", *name));
    const auto path = args.find("path");
    // An optional string `path` is appended to the base folder, and a value of any other type is
    // ignored. lexically_normal then folds "." and ".." by text alone, without touching the disk:
    // "data/../x" ends as "x" under the folder.
    if (path != args.end() && path->is_string()) *folder /= path->get<std::string>();
    return answer(folder->lexically_normal().string());
}

Outcome webview_command(const App::Impl& app, WebWindow& caller, std::string_view command,
                        const std::string& key) {
    // Each window carries its own web view, so the web view list answers with the window labels.
    if (command == "get_all_webviews") return answer(window_labels(app));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.view));
    // Gives the view's allocation in device pixels, like inner_size.
    if (command == "webview_size")
        return answer(size_json(gtk_widget_get_allocated_width(GTK_WIDGET(caller.view)) * scale,
                                gtk_widget_get_allocated_height(GTK_WIDGET(caller.view)) * scale));
    if (command == "webview_position") return answer(position_json(0, 0));  // fills its window
    return not_supported(key);  // create_webview_window, internal_toggle_devtools
}

}  // namespace

// Splits the key after the seven characters of "plugin:" and at the first bar:
// "plugin:window|close" gives group "window" and command "close". A key without the prefix or
// without a bar is not supported. The full key is copied once into a std::string because the group
// handlers take it by reference to build their messages.
Outcome run_framework_command(App::Impl& app, WebWindow& caller, std::string_view key,
                              const json& args) {
    // "plugin:" + group + "|" + command
    const std::string full(key);
    const auto bar = key.find('|');
    if (!key.starts_with("plugin:") || bar == std::string_view::npos) return not_supported(key);
    const std::string_view group = key.substr(7, bar - 7);
    const std::string_view command = key.substr(bar + 1);
    if (group == "event") return event_command(app, caller, command, full, args);
    if (group == "window") return window_command(app, caller, command, full, args);
    if (group == "app") return app_command(app, command, full);
    if (group == "path") return path_command(app, command, full, args);
    if (group == "webview") return webview_command(app, caller, command, full);
    return not_supported(key);  // image, menu, tray, resources
}

}  // namespace vitrail
