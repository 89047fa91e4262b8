/*
 * Lays four input-only strips over a window's content in a GtkOverlay, one along each side. They
 * turn pointer activity near the edges into resize cursors and window-manager resize drags. Each
 * strip event is translated into overlay coordinates and classified by resize_edge_at, which picks
 * a side or, within the corner reach, a corner. One Band, owned by the window through object data,
 * is the user data of every handler. Strip visibility is recomputed from decoration, resizability
 * and window state.
 */
#include "window/resize_band.hpp"

#include <array>

namespace vitrail {

namespace {

// One input-only strip per side, laid over the content; each spans its whole side, so the
// corners belong to two strips and either one resizes from the corner.
struct Band {
    GtkWindow* window;
    GtkWidget* overlay;
    std::array<GtkWidget*, 4> strips;
};

enum class SpanEnd { none, start, end };

// Which end of [0, length) the coordinate lies within `reach` of.
SpanEnd span_end(double at, int length, int reach) {
    // With length 800 and reach 6, x below 6 is start, x from 794 up is end, and 6 to 793 is none.
    // When the span is shorter than twice the reach, start is checked first and wins.
    if (at < reach) return SpanEnd::start;
    if (at >= length - reach) return SpanEnd::end;
    return SpanEnd::none;
}

// By edge, in GdkWindowEdge's order.
constexpr std::array<GdkCursorType, 8> cursors = {
    GDK_TOP_LEFT_CORNER, GDK_TOP_SIDE,           GDK_TOP_RIGHT_CORNER, GDK_LEFT_SIDE,
    GDK_RIGHT_SIDE,      GDK_BOTTOM_LEFT_CORNER, GDK_BOTTOM_SIDE,      GDK_BOTTOM_RIGHT_CORNER,
};
// The cursor table is indexed directly by the edge value, which this checks for the first and last
// edges.
static_assert(GDK_WINDOW_EDGE_NORTH_WEST == 0 && GDK_WINDOW_EDGE_SOUTH_EAST == 7);

// The edge under the pointer of an event on one of the band's strips.
std::optional<GdkWindowEdge> edge_under(const Band& band, GtkWidget* strip, double x, double y) {
    int content_x = 0, content_y = 0;
    // Strip events carry strip-relative coordinates, but the edge depends on where the point sits
    // in the whole overlay. When the translation fails, no edge is reported.
    if (!gtk_widget_translate_coordinates(strip, band.overlay, static_cast<int>(x),
                                          static_cast<int>(y), &content_x, &content_y))
        return std::nullopt;
    return resize_edge_at(content_x, content_y, gtk_widget_get_allocated_width(band.overlay),
                          gtk_widget_get_allocated_height(band.overlay));
}

// Shows the cursor of the edge under (x, y) of a strip's input window.
void show_cursor(const Band& band, GtkWidget* strip, GdkWindow* input, double x, double y) {
    const auto edge = edge_under(band, strip, x, y);
    if (!edge) return;
    const GdkCursorType wanted = cursors[*edge];
    GdkCursor* shown = gdk_window_get_cursor(input);
    // Motion events arrive continuously, so a new cursor is created only when the type changes.
    if (shown != nullptr && gdk_cursor_get_cursor_type(shown) == wanted) return;
    GdkCursor* cursor = gdk_cursor_new_for_display(gdk_window_get_display(input), wanted);
    gdk_window_set_cursor(input, cursor);
    g_object_unref(cursor);
}

// Motion and crossing events alike.
template <class PointerEvent>
gboolean on_pointer(GtkWidget* strip, PointerEvent* event, gpointer data) {
    show_cursor(*static_cast<Band*>(data), strip, event->window, event->x, event->y);
    return TRUE;
}

gboolean on_press(GtkWidget* strip, GdkEventButton* event, gpointer data) {
    const auto& band = *static_cast<Band*>(data);
    // Double clicks, triple clicks and other buttons start no resize. They are still consumed, so
    // the page never sees a press on the band.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
    if (const auto edge = edge_under(band, strip, event->x, event->y))
        gtk_window_begin_resize_drag(band.window, *edge, static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root),
                                     static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

void update(const Band& band, GdkWindowState state) {
    const bool wanted = !gtk_window_get_decorated(band.window) &&
                        gtk_window_get_resizable(band.window) &&
                        (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
    for (GtkWidget* strip : band.strips) gtk_widget_set_visible(strip, wanted);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    update(*static_cast<Band*>(data), event->new_window_state);
    // FALSE lets other handlers of the same event still run.
    return FALSE;
}

void on_resizable_changed(GObject*, GParamSpec*, gpointer data) {
    const auto& band = *static_cast<Band*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(band.window));
    // Before the window is realized it has no GdkWindow, so an empty state is assumed.
    update(band, surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState(0));
}

GtkWidget* strip_along(GtkAlign horizontal, GtkAlign vertical, Band& band) {
    GtkWidget* strip = gtk_event_box_new();
    // Without a visible window the box gets an input-only window, so the strip catches the pointer
    // while drawing nothing over the content.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_set_halign(strip, horizontal);
    gtk_widget_set_valign(strip, vertical);
    // A strip fills its side lengthwise and is resize_band_width thick across it; the top strip
    // asks for (-1, 6).
    gtk_widget_set_size_request(strip, horizontal == GTK_ALIGN_FILL ? -1 : resize_band_width,
                                vertical == GTK_ALIGN_FILL ? -1 : resize_band_width);
    // Keeps gtk_widget_show_all from showing the strips, so only update decides their visibility.
    gtk_widget_set_no_show_all(strip, TRUE);
    gtk_widget_add_events(strip,
                          GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(strip, "motion-notify-event", G_CALLBACK(on_pointer<GdkEventMotion>), &band);
    g_signal_connect(strip, "enter-notify-event", G_CALLBACK(on_pointer<GdkEventCrossing>), &band);
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), &band);
    gtk_overlay_add_overlay(GTK_OVERLAY(band.overlay), strip);
    return strip;
}

}  // namespace

std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    const bool on_band = span_end(x, width, resize_band_width) != SpanEnd::none ||
                         span_end(y, height, resize_band_width) != SpanEnd::none;
    if (!on_band) return std::nullopt;
    // [row][column], each none, start or end. The band lies within the corners' reach, so a
    // point on it is near at least one end: the first cell is never taken.
    static constexpr GdkWindowEdge edges[3][3] = {
        {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
        {GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST},
        {GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST},
    };
    // For an 800 x 600 area, (3, 10) is start in both directions and gives NORTH_WEST. (3, 300)
    // gives WEST, and (400, 595) gives SOUTH.
    return edges[static_cast<int>(span_end(y, height, resize_corner_reach))]
                [static_cast<int>(span_end(x, width, resize_corner_reach))];
}

void add_under_resize_band(GtkWindow* window, GtkWidget* content) {
    auto* band = new Band{window, gtk_overlay_new(), {}};
    // The window owns the Band from here on, and its destroy notify deletes the Band together with
    // the window's data.
    g_object_set_data_full(G_OBJECT(window), "vitrail-resize-band", band,
                           [](gpointer data) { delete static_cast<Band*>(data); });
    gtk_container_add(GTK_CONTAINER(band->overlay), content);
    band->strips = {strip_along(GTK_ALIGN_FILL, GTK_ALIGN_START, *band),
                    strip_along(GTK_ALIGN_FILL, GTK_ALIGN_END, *band),
                    strip_along(GTK_ALIGN_START, GTK_ALIGN_FILL, *band),
                    strip_along(GTK_ALIGN_END, GTK_ALIGN_FILL, *band)};
    gtk_container_add(GTK_CONTAINER(window), band->overlay);
    gtk_widget_show(band->overlay);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), band);
    g_signal_connect(window, "notify::resizable", G_CALLBACK(on_resizable_changed), band);
    // Sets the strips' first visibility, since no state change or resizable change has fired yet.
    on_resizable_changed(nullptr, nullptr, band);
}

}  // namespace vitrail
