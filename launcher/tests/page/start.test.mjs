// Start of the page: the entry list and the initial selection, the views after the silent
// sign-in, sign-in and logout, the title-bar buttons, the missing interface and the error box.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { KELVAR_HOST, SERVERS, openLauncher, useBrowser } from "./harness.mjs";

useBrowser();

const withStoredServer = (server) => ({
  get_config: { ok: { ram_mb: 4096, server, java_path: null } },
});

describe("initial selection", () => {
  const cases = [
    { name: "a stored host selects the entry with that address", server: "torvane.vantora.net", selected: [1], asked: "torvane" },
    { name: "a stored id selects that entry", server: "tivara", selected: [2], asked: "tivara" },
    { name: "a stored value matching nothing selects the first entry", server: "ailleurs.example", selected: [0], asked: "kelvar" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const launcher = await openLauncher({ answers: withStoredServer(c.server) });
      assert.deepEqual(await launcher.selectedCards(), c.selected);
      const stateCalls = [...(await launcher.calls("game_state")), ...(await launcher.calls("app_state"))];
      assert.deepEqual(stateCalls.map((s) => s.args.id), [c.asked]);
      assert.deepEqual(await launcher.calls("set_config"), [], "the initial selection saves nothing");
      await launcher.close();
    });
  }

  test("two entries with one id: both cards are marked, the first entry is the selection", async () => {
    const twins = [
      { ...SERVERS[1], id: "double", kind: "minecraft" },
      SERVERS[0],
      { ...SERVERS[2], id: "double" },
    ];
    const launcher = await openLauncher({
      answers: { ...withStoredServer("double"), get_servers: { ok: twins } },
    });
    assert.deepEqual(await launcher.selectedCards(), [0, 2]);
    // The first twin is a game, the second an application: only the game's query may go out.
    assert.deepEqual((await launcher.calls("game_state")).map((s) => s.args), [{ id: "double" }]);
    assert.deepEqual(await launcher.calls("app_state"), []);
    await launcher.close();
  });

  test("the first card click stores the entry's id, not its host", async () => {
    const launcher = await openLauncher({ answers: withStoredServer("torvane.vantora.net") });
    await launcher.clickCard("torvane");
    assert.deepEqual((await launcher.calls("set_config")).map((c) => c.args), [
      { ramMb: 4096, server: "torvane", javaPath: null },
    ]);
    await launcher.close();
  });
});

describe("entry cards", () => {
  for (const [name, answer] of [
    ["a rejected list", { err: "réseau indisponible" }],
    ["an empty list", { ok: [] }],
  ]) {
    test(`${name} gives the one fallback card, played on the Kelvar host`, async () => {
      const launcher = await openLauncher({ answers: { get_servers: answer } });
      const cards = await launcher.page.$$eval(".server-card", (all) =>
        all.map((c) => ({ id: c.dataset.id, text: [...c.children].map((d) => d.textContent) })));
      assert.deepEqual(cards, [{ id: "kelvar", text: ["🚀", "Kelvar", "Monde refondu · moddé"] }]);
      assert.deepEqual(await launcher.selectedCards(), [0]);
      await launcher.click("#playBtn");
      assert.deepEqual((await launcher.calls("play")).map((c) => c.args), [
        { id: "kelvar", address: KELVAR_HOST, port: 25565 },
      ]);
      await launcher.close();
    });
  }

  test("markup in a name or subtitle is shown as text", async () => {
    const hostile = {
      id: "x", name: `<img src=x onerror="window.__pwned=1">`, sub: `Tom & "Jerry's" <b>fort</b>`,
      emoji: "<i>", address: "x.example", port: 25565,
    };
    const launcher = await openLauncher({ answers: { get_servers: { ok: [hostile] } } });
    const card = await launcher.page.$eval(".server-card", (c) => ({
      emoji: c.querySelector(".sc-emoji").textContent,
      name: c.querySelector(".sc-name").textContent,
      sub: c.querySelector(".sc-sub").textContent,
      elements: c.querySelectorAll("*").length,
    }));
    assert.deepEqual(card, { emoji: hostile.emoji, name: hostile.name, sub: hostile.sub, elements: 3 });
    assert.equal(await launcher.page.evaluate(() => window.__pwned), undefined);
    await launcher.close();
  });

  test("a missing emoji shows the controller and a missing subtitle nothing", async () => {
    const bare = { id: "nu", name: "Nu", address: "nu.example" };
    const launcher = await openLauncher({ answers: { get_servers: { ok: [bare] } } });
    assert.equal(await launcher.text(".sc-emoji"), "🎮");
    assert.equal(await launcher.text(".sc-sub"), "");
    await launcher.close();
  });
});

describe("views after the silent sign-in", () => {
  const cases = [
    { name: "a profile shows the main view", answer: { ok: { name: "Steve", uuid: "u" } }, main: true },
    { name: "null shows the sign-in view", answer: { ok: null }, main: false },
    { name: "a rejection shows the sign-in view, without an error", answer: { err: "jeton expiré" }, main: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const launcher = await openLauncher({ answers: { silent_login: c.answer } });
      assert.equal(await launcher.isShown("#mainView"), c.main);
      assert.equal(await launcher.isShown("#account"), c.main);
      assert.equal(await launcher.isShown("#loginView"), !c.main);
      assert.equal(await launcher.isShown("#loginErr"), false);
      if (c.main) assert.equal(await launcher.text("#accName"), "Steve");
      else assert.deepEqual(await launcher.calls("game_state"), [], "no state is asked while signed out");
      await launcher.close();
    });
  }

  test("the button waits while the first state query is out", async () => {
    const launcher = await openLauncher({ answers: { game_state: "hold" } });
    assert.deepEqual(await launcher.playButton(), { text: "…", disabled: true, busy: false });
    await launcher.release("game_state", { ok: { installed: false } });
    assert.deepEqual(await launcher.playButton(), { text: "INSTALLER", disabled: false, busy: false });
    await launcher.close();
  });
});

describe("sign-in and logout", () => {
  test("the sign-in button waits for the Microsoft window, then shows the main view", async () => {
    const launcher = await openLauncher({
      answers: { silent_login: { ok: null }, microsoft_login: "hold" },
    });
    await launcher.click("#loginBtn");
    assert.equal(await launcher.page.$eval("#loginBtn", (b) => b.disabled), true);
    assert.equal(await launcher.isShown("#loginStatus"), true);
    await launcher.release("microsoft_login", { ok: { name: "Alex", uuid: "u" } });
    assert.equal(await launcher.isShown("#mainView"), true);
    assert.equal(await launcher.text("#accName"), "Alex");
    assert.equal((await launcher.calls("game_state")).length, 1);
    assert.equal(await launcher.page.$eval("#loginBtn", (b) => b.disabled), false);
    assert.equal(await launcher.isShown("#loginStatus"), false);
    await launcher.close();
  });

  test("a failed sign-in shows its text; the next try hides it again", async () => {
    const launcher = await openLauncher({
      answers: { silent_login: { ok: null }, microsoft_login: { err: "Connexion annulée." } },
    });
    await launcher.click("#loginBtn");
    assert.equal(await launcher.text("#loginErr"), "Connexion annulée.");
    assert.equal(await launcher.isShown("#loginErr"), true);
    assert.equal(await launcher.isShown("#loginView"), true);
    assert.equal(await launcher.page.$eval("#loginBtn", (b) => b.disabled), false);
    assert.equal(await launcher.isShown("#loginStatus"), false);

    await launcher.setAnswer("microsoft_login", "hold");
    await launcher.click("#loginBtn");
    assert.equal(await launcher.isShown("#loginErr"), false);
    await launcher.close();
  });

  // The silent sign-in is still out when the player signs in with the button.
  for (const [name, answer] of [
    ["null", { ok: null }],
    ["a profile", { ok: { name: "Steve", uuid: "u" } }],
    ["a rejection", { err: "jeton expiré" }],
  ]) {
    test(`a silent sign-in answering ${name} after the interactive one changes nothing`, async () => {
      const launcher = await openLauncher({ answers: { silent_login: "hold", game_state: { ok: { installed: false } } } });
      await launcher.click("#loginBtn");
      assert.equal(await launcher.text("#accName"), "Alex");
      await launcher.release("silent_login", answer);
      assert.equal(await launcher.isShown("#mainView"), true);
      assert.equal(await launcher.isShown("#loginView"), false);
      assert.equal(await launcher.text("#accName"), "Alex");
      assert.deepEqual(await launcher.playButton(), { text: "INSTALLER", disabled: false, busy: false });
      assert.equal((await launcher.calls("game_state")).length, 1);
      await launcher.close();
    });
  }

  test("logout shows the sign-in view once the program has answered", async () => {
    const launcher = await openLauncher({ answers: { logout: "hold" } });
    await launcher.click("#logoutBtn");
    assert.equal(await launcher.isShown("#mainView"), true);
    await launcher.release("logout", { ok: null });
    assert.equal(await launcher.isShown("#loginView"), true);
    assert.equal(await launcher.isShown("#mainView"), false);
    assert.equal(await launcher.isShown("#account"), false);
    await launcher.close();
  });

  test("a failed logout switches nothing and reaches the rejection listener", async () => {
    const launcher = await openLauncher({ answers: { logout: { err: "Déconnexion impossible" } } });
    await launcher.click("#logoutBtn");
    assert.equal(await launcher.isShown("#mainView"), true);
    assert.equal(await launcher.text("#loginErr"), "Promesse: Déconnexion impossible");
    await launcher.close();
  });
});

describe("title-bar buttons", () => {
  test("minimise and close go through the current window's handle", async () => {
    const launcher = await openLauncher();
    await launcher.clearCalls();
    await launcher.click("#winMin");
    await launcher.click("#winClose");
    assert.deepEqual((await launcher.calls()).map((c) => c.cmd), [
      "plugin:window|minimize", "plugin:window|close",
    ]);
    await launcher.close();
  });

  test("without a window group they do nothing and raise nothing", async () => {
    const launcher = await openLauncher({ vitrail: "noWindow" });
    await launcher.clearCalls();
    await launcher.click("#winMin");
    await launcher.click("#winClose");
    assert.deepEqual(await launcher.calls(), []);
    assert.deepEqual(await launcher.errorTexts(), []);
    await launcher.close();
  });
});

describe("missing script interface", () => {
  const missingMessage = /^Interface de script Vitrail introuvable.*window\.__VITRAIL__.*\((.*)\)$/;

  for (const c of [
    { vitrail: "absent", detail: "absent" },
    { vitrail: "empty", detail: "présent mais core/event manquants" },
    { vitrail: "coreOnly", detail: "présent mais core/event manquants" },
  ]) {
    test(`${c.vitrail}: the message, then the failed subscription stops the script`, async () => {
      const launcher = await openLauncher({ vitrail: c.vitrail });
      const [message, last, ...rest] = await launcher.errorTexts();
      assert.equal(message.match(missingMessage)?.[1], c.detail, message);
      assert.match(last, /^JS: .+/);
      assert.deepEqual(rest, []);
      // Nothing after the subscriptions runs: no start, no play or settings buttons.
      await launcher.page.$eval("#settingsBtn", (b) => b.click());
      assert.equal(await launcher.page.$eval("#settingsPanel", (p) => p.classList.contains("hidden")), true);
      if (c.vitrail === "coreOnly") assert.deepEqual(await launcher.calls(), []);
      await launcher.close();
    });
  }

  test("a missing command call leaves the message and the sign-in view", async () => {
    const launcher = await openLauncher({ vitrail: "eventOnly" });
    const texts = await launcher.errorTexts();
    assert.equal(texts.length, 1, texts.join(" | "));
    assert.equal(texts[0].match(missingMessage)?.[1], "présent mais core/event manquants");
    assert.equal(await launcher.isShown("#loginView"), true);
    await launcher.close();
  });

  test("functions at the object's top level are used when the groups are missing", async () => {
    const launcher = await openLauncher({ vitrail: "topLevel" });
    assert.deepEqual(await launcher.errorTexts(), []);
    assert.equal(await launcher.isShown("#mainView"), true);
    await launcher.emit("progress", { done: 1, total: 2, label: "Mods", phase: "mods" });
    assert.equal(await launcher.fillWidth(), "50%");
    await launcher.close();
  });
});

describe("error listeners", () => {
  const cases = [
    { name: "an uncaught error shows its message", raise: "error", shown: "JS: boum" },
    { name: "a thrown value without a message shows itself", raise: "throwText", shown: "JS: plouf" },
    { name: "a rejected Error shows its message", raise: "rejectError", shown: "Promesse: zut" },
    { name: "a rejected text shows unchanged", raise: "rejectText", shown: "Promesse: Ce serveur est déjà lancé." },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const launcher = await openLauncher();
      await launcher.page.evaluate((raise) => {
        if (raise === "error") setTimeout(() => { throw new Error("boum"); });
        if (raise === "throwText") setTimeout(() => { throw "plouf"; });
        if (raise === "rejectError") Promise.reject(new Error("zut"));
        if (raise === "rejectText") Promise.reject("Ce serveur est déjà lancé.");
      }, c.raise);
      await launcher.settle();
      assert.equal(await launcher.text("#loginErr"), c.shown);
      assert.equal(await launcher.isShown("#loginErr"), true);
      await launcher.close();
    });
  }
});
