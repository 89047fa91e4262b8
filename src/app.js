// Vantora Launcher page: everything the player sees and clicks. All work happens in the program;
// this script only calls its commands through Vitrail's bridge and follows its events.
"use strict";

const $ = (id) => document.getElementById(id);

// Errors that nothing else catches end up in the sign-in error box.
window.addEventListener("error", (e) => {
  const error = e.error;
  showErr("JS: " + (error && error.message ? error.message : (error ?? e.message)));
});
window.addEventListener("unhandledrejection", (e) => {
  const reason = e.reason;
  showErr("Promesse: " + (reason && reason.message ? reason.message : reason));
});

// The framework's script interface.
const VITRAIL = window.__VITRAIL__ || {};

function bridgeFunction(group, name) {
  const holder = VITRAIL[group] && typeof VITRAIL[group][name] === "function" ? VITRAIL[group] : VITRAIL;
  return typeof holder[name] === "function" ? holder[name].bind(holder) : undefined;
}

const invoke = bridgeFunction("core", "invoke");
const listen = bridgeFunction("event", "listen");
if (!invoke || !listen) {
  const found = window.__VITRAIL__ ? "présent mais core/event manquants" : "absent";
  showErr(`Interface de script Vitrail introuvable : window.__VITRAIL__ (${found})`);
}

// State.
const KELVAR_HOST = "kelvar.vantora.net";
const DEFAULT_PORT = 25565;
const WORKING_LABEL = { install: "INSTALLATION…", update: "MISE À JOUR…", play: "LANCEMENT…" };
const FALLBACK_SERVER = {
  id: "kelvar",
  name: "Kelvar",
  sub: "Monde refondu · moddé",
  address: KELVAR_HOST,
  port: DEFAULT_PORT,
  emoji: "🚀",
};

let cfg = { ram_mb: 4096, server: KELVAR_HOST, java_path: null };
let servers = [];
let selectedServer = null;
const runningIds = new Set();
// Entries whose play call has not ended, each with the working label its click showed: the form
// it shows whenever it is selected until its start or the end of the call.
const busyIds = new Map();
let playMode = "play";
// Start and exit events seen per entry id. The program runs one process per entry at a time and
// reports its start twice (the call's answer and the start event) and its end once, in any order:
// a process that ends at once may be reported ended before it is reported started.
const startsSeen = new Map();
const exitsSeen = new Map();
// News of an entry's running state per id: its start and exit events and the ends of its play
// calls. A state answer whose query went out before such news says nothing on whether it runs.
const runningNews = new Map();
// Number of the last state query sent, and of the last one sent per entry id: an older query
// may be answered last, and only the latest is believed.
let latestStateQuery = 0;
const latestStateQueryOf = new Map();

const account = $("account");
const accName = $("accName");
const loginView = $("loginView");
const loginBtn = $("loginBtn");
const loginStatus = $("loginStatus");
const mainView = $("mainView");
const updateBanner = $("updateBanner");
const updateVer = $("updateVer");
const serversList = $("serversList");
const progLabel = $("progLabel");
const progFill = $("progFill");
const playBtn = $("playBtn");
const footVer = $("footVer");
const settingsPanel = $("settingsPanel");
const ramVal = $("ramVal");
const ramSlider = $("ramSlider");
const javaPath = $("javaPath");

const isRunning = (id) => runningIds.has(id);
const isBusy = (id) => busyIds.has(id);
const isApp = (entry) => entry.kind === "app";
const seen = (counts, id) => counts.get(id) ?? 0;
const countEvent = (counts, id) => counts.set(id, seen(counts, id) + 1);
// Command rejections are plain text; anything else is shown by its message.
const errorText = (e) => (e && e.message ? e.message : String(e));
const readyLabel = (app) => (app ? "Prêt" : "Prêt à jouer");

function showErr(text) {
  const box = $("loginErr");
  box.textContent = String(text);
  box.classList.remove("hidden");
}

function showLogin() {
  loginView.classList.remove("hidden");
  mainView.classList.add("hidden");
  account.classList.add("hidden");
}

function showMain(profile) {
  loginView.classList.add("hidden");
  mainView.classList.remove("hidden");
  account.classList.remove("hidden");
  accName.textContent = (profile && profile.name) || "";
  playBtn.disabled = true;
  playBtn.textContent = "…";
}

// Id of the entry whose start the bar shows, until the bar shows something else: that entry's
// end resets the bar whichever entry is selected.
let barShowsStartOf = null;

function setProgress(label, percent, startOf = null) {
  progLabel.textContent = label;
  progFill.style.width = percent + "%";
  barShowsStartOf = startOf;
}

function escapeHtml(value) {
  return String(value ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// Window buttons.
const appWindow =
  VITRAIL.window && typeof VITRAIL.window.getCurrentWindow === "function"
    ? VITRAIL.window.getCurrentWindow()
    : null;
$("winMin").addEventListener("click", () => {
  if (appWindow) appWindow.minimize();
});
$("winClose").addEventListener("click", () => {
  if (appWindow) appWindow.close();
});

// Sign-in and logout. The silent sign-in at start may answer after the player signed in with
// the button: its answer then changes nothing.
let signedInInteractively = false;
loginBtn.addEventListener("click", async () => {
  $("loginErr").classList.add("hidden");
  loginBtn.disabled = true;
  loginStatus.classList.remove("hidden");
  try {
    const profile = await invoke("microsoft_login");
    signedInInteractively = true;
    showMain(profile);
    refreshGameState();
  } catch (e) {
    showErr(errorText(e));
  } finally {
    loginBtn.disabled = false;
    loginStatus.classList.add("hidden");
  }
});

// A failed logout switches nothing: its rejection reaches the "Promesse: " listener.
$("logoutBtn").addEventListener("click", async () => {
  await invoke("logout");
  showLogin();
});

// Entries and selection.
async function loadServers() {
  let list;
  try {
    list = await invoke("get_servers");
  } catch {
    list = [];
  }
  servers = Array.isArray(list) && list.length > 0 ? list : [FALLBACK_SERVER];
  renderServers();
  const stored = cfg.server;
  selectServer(servers.find((s) => s.id === stored || s.address === stored) || servers[0]);
}

function renderServers() {
  serversList.innerHTML = "";
  for (const entry of servers) {
    const card = document.createElement("button");
    card.className = "server-card";
    card.dataset.id = entry.id;
    card.innerHTML =
      `<div class="sc-emoji">${escapeHtml(entry.emoji || "🎮")}</div>` +
      `<div class="sc-name">${escapeHtml(entry.name)}</div>` +
      `<div class="sc-sub">${escapeHtml(entry.sub)}</div>`;
    card.addEventListener("click", () => {
      selectServer(entry);
      saveConfig();
    });
    serversList.appendChild(card);
  }
}

function selectServer(entry) {
  selectedServer = entry;
  cfg.server = entry.id;
  for (const card of serversList.querySelectorAll(".server-card")) {
    card.classList.toggle("sel", card.dataset.id === String(entry.id));
  }
  if (mainView.classList.contains("hidden")) return;
  // A busy entry's form needs no answer: draw it now rather than leave the previous entry's.
  if (isBusy(entry.id)) updatePlayButton();
  refreshGameState();
}

// State of the selected entry. The answer is drawn only while its entry is selected and its
// query is the latest one sent. The running set is updated for the entry that was asked about by
// the latest query of that entry, unless news of it came while the query was out: a running
// answer may come from the reservation of a play that failed since, a not-running one from
// before a start.
async function refreshGameState() {
  const entry = selectedServer;
  if (!entry) return;
  const query = ++latestStateQuery;
  latestStateQueryOf.set(entry.id, query);
  const drawn = () => query === latestStateQuery && selectedServer === entry;
  const newsBefore = seen(runningNews, entry.id);
  try {
    const app = isApp(entry);
    const state = app
      ? await invoke("app_state", { id: entry.id, manifest: entry.manifest || "" })
      : await invoke("game_state", { id: entry.id });
    if (latestStateQueryOf.get(entry.id) === query && seen(runningNews, entry.id) === newsBefore) {
      if (state.running === true) runningIds.add(entry.id);
      else runningIds.delete(entry.id);
    }
    if (!drawn()) return;
    if (typeof state.latest === "string" && state.latest !== "") {
      footVer.textContent = app
        ? `${state.name || entry.name} · v${state.latest}`
        : `Pack ${state.name || "Vantora"} · v${state.latest}`;
    }
    if (state.needs_update === true) {
      updateVer.textContent = state.installed_version
        ? `v${state.installed_version} → v${state.latest}`
        : `v${state.latest}`;
      updateBanner.classList.remove("hidden");
    } else {
      updateBanner.classList.add("hidden");
    }
    updatePlayButton(state);
  } catch {
    if (drawn()) updatePlayButton();
  }
}

function showBlocked(text) {
  playBtn.textContent = text;
  playBtn.disabled = true;
  playBtn.classList.add("busy");
}

// A busy entry keeps its working label whatever its state says: the state of a play under way
// reports it running from the click on.
function updatePlayButton(state) {
  const entry = selectedServer;
  if (!entry) return;
  if (isBusy(entry.id)) {
    showBlocked(busyIds.get(entry.id));
    return;
  }
  if (isRunning(entry.id)) {
    showBlocked(isApp(entry) ? "OUVERT" : "EN JEU");
    return;
  }
  playBtn.classList.remove("busy");
  playBtn.disabled = false;
  if (state && state.installed === false) {
    playBtn.textContent = "INSTALLER";
    playMode = "install";
  } else if (state && state.needs_update === true) {
    playBtn.textContent = "METTRE À JOUR";
    playMode = "update";
  } else {
    playBtn.textContent = isApp(entry) ? "OUVRIR" : "JOUER";
    playMode = "play";
  }
}

// Start and end of games and applications.
function onProgress(payload) {
  const percent =
    payload.total > 0 ? Math.min(100, Math.round((payload.done * 100) / payload.total)) : 0;
  setProgress(payload.label, percent);
}

// A start event whose exit came first leaves the entry out of the running set.
function onStarted(payload) {
  if (!payload || payload.id == null) return;
  countEvent(startsSeen, payload.id);
  countEvent(runningNews, payload.id);
  if (seen(startsSeen, payload.id) > seen(exitsSeen, payload.id)) runningIds.add(payload.id);
  busyIds.delete(payload.id);
  if (selectedServer && selectedServer.id === payload.id) updatePlayButton();
}

function onExited(payload, app) {
  if (!payload || payload.id == null) return;
  countEvent(exitsSeen, payload.id);
  countEvent(runningNews, payload.id);
  runningIds.delete(payload.id);
  busyIds.delete(payload.id);
  const selected = selectedServer && selectedServer.id === payload.id;
  if (selected || barShowsStartOf === payload.id) setProgress(readyLabel(app), 0);
  if (selected) refreshGameState();
}

// Events.
listen("progress", (e) => onProgress(e.payload));
listen("game-started", (e) => onStarted(e.payload));
listen("app-started", (e) => onStarted(e.payload));
listen("game-exited", (e) => onExited(e.payload, false));
listen("app-exited", (e) => onExited(e.payload, true));

// Play button and settings.
playBtn.addEventListener("click", async () => {
  const entry = selectedServer;
  if (!entry || isBusy(entry.id) || isRunning(entry.id)) return;
  busyIds.set(entry.id, WORKING_LABEL[playMode]);
  updatePlayButton();
  const app = isApp(entry);
  const exitsBefore = seen(exitsSeen, entry.id);
  try {
    if (app) {
      await invoke("app_play", { id: entry.id, manifest: entry.manifest || "" });
    } else {
      await invoke("play", { id: entry.id, address: entry.address, port: entry.port || DEFAULT_PORT });
    }
    // The process may have ended before its start was answered: the bar then shows it ended.
    if (seen(exitsSeen, entry.id) === exitsBefore) {
      runningIds.add(entry.id);
      setProgress(app ? `${entry.name} lancé !` : "Jeu lancé — bon jeu !", 100, entry.id);
    } else {
      setProgress(readyLabel(app), 0);
    }
  } catch (e) {
    // Nothing started: a running answer seen meanwhile came from the play's own reservation.
    runningIds.delete(entry.id);
    setProgress("Erreur : " + errorText(e), 0);
  }
  countEvent(runningNews, entry.id);
  busyIds.delete(entry.id);
  if (selectedServer && selectedServer.id === entry.id) {
    if (isRunning(entry.id)) updatePlayButton();
    else refreshGameState();
  }
});

async function saveConfig() {
  try {
    await invoke("set_config", { ramMb: cfg.ram_mb, server: cfg.server, javaPath: cfg.java_path });
  } catch {
    // A failed save shows nothing: the next save carries the same values.
  }
}

$("settingsBtn").addEventListener("click", () => settingsPanel.classList.remove("hidden"));
$("closeSettings").addEventListener("click", () => settingsPanel.classList.add("hidden"));
ramSlider.addEventListener("input", () => {
  ramVal.textContent = ramSlider.value;
});
$("saveSettings").addEventListener("click", async () => {
  cfg.ram_mb = Number(ramSlider.value);
  // A stored value off the slider's steps was shown as stored: show what is saved now.
  ramVal.textContent = cfg.ram_mb;
  cfg.java_path = javaPath.value.trim() || null;
  await saveConfig();
  settingsPanel.classList.add("hidden");
});

// Start.
async function boot() {
  try {
    const stored = await invoke("get_config");
    ramSlider.value = stored.ram_mb;
    ramVal.textContent = stored.ram_mb;
    javaPath.value = stored.java_path ?? "";
    cfg = stored;
  } catch {
    // Keep the start values.
  }
  await loadServers();
  let profile = null;
  try {
    profile = await invoke("silent_login");
  } catch {
    profile = null;
  }
  if (signedInInteractively) return;
  if (profile) {
    showMain(profile);
    refreshGameState();
  } else {
    showLogin();
  }
}

boot();
