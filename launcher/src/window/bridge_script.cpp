/*
 * Builds the page-side bridge script by filling a fixed JavaScript template with this launch's
 * token, the window label, the channel name and the drag attribute. Each value goes in as a JSON
 * string literal, so quotes or backslashes in it stay inside the string. The script sends every
 * call as a JSON message over the channel and awaits the reply promise. The program pushes events
 * back through the hidden __deliver entry, with the ids of the matching listeners, and the script
 * checks each id against its own listener map before calling a handler.
 */
#include "window/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace vitrail {

namespace {

// Placeholders @TOKEN@, @LABEL@, @CHANNEL@ and @DRAG@ are replaced by JSON string literals.
constexpr std::string_view script_template = R"JS((() => {
  "use strict";
  const token = @TOKEN@;
  const label = @LABEL@;
  const channel = window.webkit.messageHandlers[@CHANNEL@];
  const post = channel.postMessage.bind(channel);

  // Answers arrive as {"ok":true,"value":…} or {"ok":false,"error":…}.
  function invoke(cmd, args = {}) {
    let message;
    try {
      message = JSON.stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  const listeners = new Map();  // listener id -> { event, handler }
  let nextListener = 1;

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id });
  }

  function listen(event, handler) {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return invoke("plugin:event|listen", { event: String(event), handler: id }).then(
      () => () => unlisten(String(event), id),
      (error) => { listeners.delete(id); throw error; });
  }

  // Called by the program for each event, with the ids of this page's listeners of that name.
  function deliver(event, ids, payload) {
    for (const id of ids) {
      const listener = listeners.get(id);
      if (!listener || listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload });
  }

  const currentWindow = Object.freeze({
    label,
    minimize: () => invoke("plugin:window|minimize", { label }),
    close: () => invoke("plugin:window|close", { label }),
  });

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, emit }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
  };
  Object.defineProperty(api, "__deliver", { value: deliver });
  Object.defineProperty(window, "__VITRAIL__", { value: Object.freeze(api) });

  // A main-button press directly on a marked element: the first press moves the window, the
  // second of a double click toggles maximisation, further presses do nothing.
  const drag = @DRAG@;
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(drag)) return;
    const command = e.detail === 1 ? "plugin:window|start_dragging"
                  : e.detail === 2 ? "plugin:window|internal_toggle_maximize" : null;
    if (command) invoke(command, { label }).catch(() => {});
  }, true);
})();
)JS";

// Replaces every occurrence of the placeholder with the JSON-encoded value. The search resumes
// just past the inserted literal, so a value that itself contains the placeholder text is not
// replaced again within this pass. For example, the value @TOKEN@ becomes the literal "@TOKEN@",
// and the loop moves on instead of expanding it forever.
void replace(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::string literal = nlohmann::json(std::string(value)).dump();
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + literal.size()))
        text.replace(at, placeholder.size(), literal);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view window_label) {
    // Starts from a fresh copy of the template on each call, so scripts built for different
    // windows share only the template text.
    std::string script(script_template);
    replace(script, "@TOKEN@", token);
    replace(script, "@LABEL@", window_label);
    replace(script, "@CHANNEL@", message_channel);
    replace(script, "@DRAG@", drag_region_attribute);
    return script;
}

}  // namespace vitrail
