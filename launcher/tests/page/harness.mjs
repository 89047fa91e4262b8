// Runs the real page files in headless Debian chromium with a stand-in for Vitrail's global
// object that records every command call, answers per scenario and can fire program events.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../src");
const CHROMIUM = "/usr/bin/chromium";
const PAGE_FILES = {
  "/index.html": "text/html; charset=utf-8",
  "/app.js": "text/javascript; charset=utf-8",
  "/style.css": "text/css; charset=utf-8",
};

export const KELVAR_HOST = "kelvar.vantora.net";

export const SERVERS = [
  {
    id: "kelvar", name: "Kelvar", sub: "Monde refondu · moddé", kind: "minecraft",
    address: KELVAR_HOST, port: 25565, emoji: "🚀", manifest: "",
  },
  {
    id: "torvane", name: "Torvane", sub: "Survie · worldgen vanilla", kind: "minecraft",
    address: "torvane.vantora.net", port: 25566, emoji: "🌍", manifest: "",
  },
  {
    id: "tivara", name: "Tivara", sub: "Gestion Vantora · app", kind: "app",
    address: "", port: 0, emoji: "🪐", manifest: "https://vantora.net/mods/vantora-tivara.json",
  },
];

export const READY = {
  installed: true, needs_update: false, running: false,
  installed_version: "1.0.0", latest: null, name: null,
};

const DEFAULT_ANSWERS = {
  get_config: { ok: { ram_mb: 4096, server: KELVAR_HOST, java_path: null } },
  get_servers: { ok: SERVERS },
  silent_login: { ok: { name: "Steve", uuid: "0f6e3c1a9b2d4e5f8a7b6c5d4e3f2a1b" } },
  microsoft_login: { ok: { name: "Alex", uuid: "1a2b3c4d5e6f70819a2b3c4d5e6f7081" } },
  logout: { ok: null },
  game_state: { ok: READY },
  app_state: { ok: READY },
  play: { ok: null },
  app_play: { ok: null },
  set_config: { ok: null },
};

// Runs inside the page before app.js. `scenario.vitrail` picks the shape of the global object.
function installStandIn(scenario) {
  const stand = { calls: [], listeners: {}, held: [], errorTexts: [], answers: scenario.answers };
  window.__stand = stand;

  // Every text written into the sign-in error box, in order, even when overwritten at once.
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.target.id !== "loginErr") continue;
      for (const node of record.addedNodes) stand.errorTexts.push(node.textContent);
    }
  }).observe(document, { childList: true, subtree: true });

  const settle = (answer, resolve, reject) =>
    "err" in answer ? reject(answer.err) : resolve(answer.ok);

  function invoke(cmd, args = {}) {
    stand.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    const answer = stand.answers[`${cmd}:${args.id}`] ?? stand.answers[cmd];
    return new Promise((resolve, reject) => {
      if (answer === undefined) reject(`unknown command ${cmd}`);
      else if (answer === "hold") stand.held.push({ cmd, id: args.id, resolve, reject });
      else settle(answer, resolve, reject);
    });
  }
  // Answers the oldest held call of `cmd`, or the newest one.
  stand.release = (cmd, answer, newest = false) => {
    const matching = stand.held.filter((h) => h.cmd === cmd);
    const index = stand.held.indexOf(newest ? matching.at(-1) : matching[0]);
    if (index < 0) throw new Error(`no held ${cmd} call`);
    const [held] = stand.held.splice(index, 1);
    settle(answer, held.resolve, held.reject);
  };
  function listen(name, handler) {
    (stand.listeners[name] ||= []).push(handler);
    return Promise.resolve(() => {});
  }
  stand.emit = (name, payload) => {
    for (const handler of stand.listeners[name] || []) handler({ event: name, id: 1, payload });
  };
  const currentWindow = {
    label: "main",
    minimize: () => invoke("plugin:window|minimize"),
    close: () => invoke("plugin:window|close"),
  };

  const shapes = {
    full: () => ({
      core: { invoke },
      event: { listen },
      window: { getCurrentWindow: () => currentWindow },
    }),
    topLevel: () => ({ invoke, listen }),
    noWindow: () => ({ core: { invoke }, event: { listen } }),
    empty: () => ({}),
    coreOnly: () => ({ core: { invoke } }),
    eventOnly: () => ({ event: { listen } }),
  };
  if (scenario.vitrail !== "absent") window.__VITRAIL__ = shapes[scenario.vitrail]();
}

let server;
let baseUrl;
let browser;
let profileDir;

function servePageFiles(request, response) {
  const file = new URL(request.url, "http://127.0.0.1").pathname;
  const type = PAGE_FILES[file];
  if (!type) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": type });
  response.end(fs.readFileSync(path.join(PAGE_DIR, file)));
}

// One browser and one file server per test file; each case gets a fresh context and page.
export function useBrowser() {
  before(async () => {
    if (!fs.existsSync(CHROMIUM)) {
      throw new Error(`${CHROMIUM} is missing: install Debian's chromium package (apt-get install chromium)`);
    }
    server = http.createServer(servePageFiles);
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    baseUrl = `http://127.0.0.1:${server.address().port}`;
    profileDir = fs.mkdtempSync(path.join(os.tmpdir(), "vantora-page-chromium-"));
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
      ],
      env: { ...process.env, HOME: profileDir, XDG_CONFIG_HOME: profileDir, XDG_CACHE_HOME: profileDir },
    });
  });
  after(async () => {
    await browser?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    if (profileDir) fs.rmSync(profileDir, { recursive: true, force: true });
  });
}

// Opens the page with `answers` merged over the defaults; resolves once the start has settled.
export async function openLauncher({ answers = {}, vitrail = "full" } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Nothing but the page's own files may be fetched.
  await page.route("**/*", (route) =>
    route.request().url().startsWith(baseUrl) ? route.continue() : route.abort());
  await page.addInitScript(installStandIn, { answers: { ...DEFAULT_ANSWERS, ...answers }, vitrail });
  await page.goto(`${baseUrl}/index.html`);
  const launcher = new Launcher(context, page);
  await launcher.settle();
  return launcher;
}

class Launcher {
  constructor(context, page) {
    this.context = context;
    this.page = page;
  }

  close() {
    return this.context.close();
  }

  // Lets every answered call and its follow-ups run to the end.
  async settle() {
    for (let i = 0; i < 3; i++) await this.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  }

  async calls(cmd) {
    const all = await this.page.evaluate(() => window.__stand.calls);
    return cmd ? all.filter((c) => c.cmd === cmd) : all;
  }

  async clearCalls() {
    await this.page.evaluate(() => { window.__stand.calls.length = 0; });
  }

  async setAnswer(key, answer) {
    await this.page.evaluate(([k, a]) => { window.__stand.answers[k] = a; }, [key, answer]);
  }

  async release(cmd, answer, { newest = false } = {}) {
    await this.page.evaluate(([c, a, n]) => window.__stand.release(c, a, n), [cmd, answer, newest]);
    await this.settle();
  }

  async emit(name, payload) {
    await this.page.evaluate(([n, p]) => window.__stand.emit(n, p), [name, payload]);
    await this.settle();
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settle();
  }

  clickCard(id) {
    return this.click(`.server-card[data-id="${id}"]`);
  }

  text(selector) {
    return this.page.textContent(selector);
  }

  isShown(selector) {
    return this.page.$eval(selector, (el) => !el.classList.contains("hidden"));
  }

  errorTexts() {
    return this.page.evaluate(() => window.__stand.errorTexts);
  }

  playButton() {
    return this.page.$eval("#playBtn", (b) => ({
      text: b.textContent, disabled: b.disabled, busy: b.classList.contains("busy"),
    }));
  }

  fillWidth() {
    return this.page.$eval("#progFill", (el) => el.style.width);
  }

  selectedCards() {
    return this.page.$$eval(".server-card", (cards) =>
      cards.map((c, i) => (c.classList.contains("sel") ? i : -1)).filter((i) => i >= 0));
  }
}
