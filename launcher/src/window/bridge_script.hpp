// The script that gives a page `window.__VITRAIL__`, injected at document start into the
// program's own pages only.
#pragma once

#include <string>
#include <string_view>

namespace vitrail {

// Name of the script message channel between the page and the program.
inline constexpr std::string_view message_channel = "vitrail";
// Marks an element whose direct presses move the window (double click: maximise).
inline constexpr std::string_view drag_region_attribute = "data-vitrail-drag-region";

// The injected script for a window with this label. Every message it sends carries `token`.
[[nodiscard]] std::string bridge_script(std::string_view token, std::string_view window_label);

}  // namespace vitrail
