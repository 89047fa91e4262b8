// Test agent: runs the scenario that each "step" event names and reports through the bridge.
"use strict";

const vitrail = window.__VITRAIL__;
const invoke = vitrail.core.invoke;
const report = (stage, data = {}) => invoke("report", { stage, ...data });
const outcome = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ err: error }));

const scenarios = {
  async calls() {
    return {
      echo: await outcome(invoke("echo", { text: "é — ok", n: 7 })),
      failing: await outcome(invoke("failing")),
      slow: await outcome(invoke("slow")),
      unknown: await outcome(invoke("nope")),
      notGranted: await outcome(invoke("plugin:window|maximize")),
      granted: await outcome(invoke("plugin:window|title")),
      unsupported: await outcome(invoke("plugin:tray|set_title", { title: "x" })),
      path: await outcome(invoke("plugin:path|join", { paths: ["a", "b", "../c"] })),
      label: vitrail.window.getCurrentWindow().label,
    };
  },
  async forged() {
    const raw = await window.webkit.messageHandlers.vitrail.postMessage(
      JSON.stringify({ token: "0000", cmd: "echo", args: {} }));
    return { answer: JSON.parse(raw) };
  },
  async fetches() {
    const read = async (path) => {
      const response = await fetch(path);
      return { type: response.headers.get("content-type"), first: (await response.text()).split("\n")[0] };
    };
    return {
      about: await read("/about"),
      docs: await read("/docs"),
      missing: await read("/missing/image.png"),
      script: await read("agent.js"),
    };
  },
  async unlisten() {
    await window.unlistenPing();
    return {};
  },
  async minimize() {
    return { answer: await outcome(vitrail.window.getCurrentWindow().minimize()) };
  },
  async close() {
    return { answer: await outcome(vitrail.window.getCurrentWindow().close()) };
  },
  async doubleClick() {
    const press = (element, detail) => element.dispatchEvent(
      new MouseEvent("mousedown", { button: 0, detail, bubbles: true }));
    press(document.getElementById("bar"), 2);
    return {};
  },
  async watchPresses() {
    addEventListener("mousedown", (e) => report("press", { x: e.clientX, y: e.clientY, detail: e.detail }),
                     { capture: true });
    return {};
  },
  async leave() {
    location.href = window.outsideUrl;
    return {};
  },
};

vitrail.event.listen("ping", (event) => report("ping", { event })).then((unlisten) => {
  window.unlistenPing = unlisten;
  return vitrail.event.listen("step", async (event) => {
    const { name, outsideUrl } = event.payload;
    window.outsideUrl = outsideUrl;
    try {
      report(name, await scenarios[name]());
    } catch (e) {
      report(name, { thrown: String(e && e.message ? e.message : e) });
    }
  });
}).then(() => report("ready", { href: location.href }));

// Under the launcher's command handler: call its commands, hand the outcomes back inside
// set_config's `server`, then close the window.
invoke("get_config").then(async (cfg) => {
  const results = {
    cfg,
    missingId: await outcome(invoke("game_state")),
    capitals: await outcome(invoke("PLAY", {})),
    servers: await outcome(invoke("get_servers")),
  };
  await invoke("set_config", { ramMb: 2048, server: JSON.stringify(results) });
  await vitrail.window.getCurrentWindow().close();
}, () => {});
