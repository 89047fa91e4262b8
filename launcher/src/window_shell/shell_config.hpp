// The shell configuration: product and package data, the main window, the page files, the
// framework commands the page may call and the default window icon. All constants.
#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"
#include "window/context.hpp"

namespace vantora {

struct PackageInfo {
    std::string name;
    std::string description;
    std::string authors;
    std::string page_folder;                // relative to the program's own folder
    std::vector<std::string> bundle_icons;  // relative to the program's own folder
};

struct ShellConfiguration {
    vitrail::Context context;
    PackageInfo package;
};

// The label of the main window, the only window whose page may call anything.
inline constexpr std::string_view main_window_label = "main";

// Built once, on the configuration thread; `page_files` is the embedded page table.
[[nodiscard]] Result<ShellConfiguration> build_context(vitrail::PageTable page_files);

// 32 x 32 RGBA: a white "V" on a vertical gradient from #5764F0 (top row) to #231B60 (bottom).
[[nodiscard]] vitrail::Icon default_window_icon();

}  // namespace vantora
