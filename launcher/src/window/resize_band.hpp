// The resize band of a frameless window: thin input areas along its four edges that show the
// resize cursors and hand a main-button press to the window manager as a resize, as a system
// frame would. Internal to the framework.
#pragma once

#include <optional>

#include <gtk/gtk.h>

namespace vitrail {

// Logical pixels inside each edge.
inline constexpr int resize_band_width = 6;
// Along an edge, how far from the corner a press still takes the corner.
inline constexpr int resize_corner_reach = 16;

// The edge or corner whose part of the band holds the point (x, y) of a width x height area, or
// none when the point is off the band.
[[nodiscard]] std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width,
                                                          int height);

// Puts `content` into `window` under a resize band. The band is there only while the window is
// frameless, resizable, and neither maximised nor full screen; elsewhere, and whenever it is not
// there, the pointer reaches `content`.
void add_under_resize_band(GtkWindow* window, GtkWidget* content);

}  // namespace vitrail
