// Lets a WebDriver client (WebKitWebDriver) drive the program's main view, for the end-to-end
// tests only: it is on when VANTORA_AUTOMATION is "1" and never otherwise. The driver clicks and
// reads the document; the page still reaches the program only through the bridge.
#pragma once

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

namespace vitrail::automation {

inline constexpr std::string_view variable = "VANTORA_AUTOMATION";

// Whether this run is driven by automation (read once per process).
[[nodiscard]] bool requested();

// Gives the view to hand to an automation session, or null when there is none yet.
using MainView = std::function<WebKitWebView*()>;

// When requested(): allows automation on `context` and answers every session's request for a
// browsing context with the main view. Does nothing otherwise.
void allow(WebKitWebContext* context, MainView main_view);

}  // namespace vitrail::automation
