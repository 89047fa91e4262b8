// The play button of the selected entry: its forms, the play calls, busy and running entries
// across selection changes, the start, end and progress events, the footer and the banner.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { READY, openLauncher, useBrowser } from "./harness.mjs";

useBrowser();

const GAME = { id: "kelvar", stateCommand: "game_state", playCommand: "play", events: "game", ready: "JOUER", running: "EN JEU", readyLabel: "Prêt à jouer" };
const APP = { id: "tivara", stateCommand: "app_state", playCommand: "app_play", events: "app", ready: "OUVRIR", running: "OUVERT", readyLabel: "Prêt" };

const storedServer = (server) => ({ get_config: { ok: { ram_mb: 4096, server, java_path: null } } });
const state = (fields) => ({ ok: { ...READY, ...fields } });
const enabled = (text) => ({ text, disabled: false, busy: false });
const blocked = (text) => ({ text, disabled: true, busy: true });

describe("play button forms", () => {
  const rows = [
    { name: "not installed", answer: state({ installed: false }), text: () => "INSTALLER", working: "INSTALLATION…" },
    { name: "needs an update", answer: state({ needs_update: true, latest: "2" }), text: () => "METTRE À JOUR", working: "MISE À JOUR…" },
    { name: "ready", answer: state({}), text: (kind) => kind.ready, working: "LANCEMENT…" },
    { name: "installed not given", answer: { ok: { needs_update: false, running: false } }, text: (kind) => kind.ready, working: "LANCEMENT…" },
    { name: "state query rejected", answer: { err: "manifeste illisible" }, text: (kind) => kind.ready, working: "LANCEMENT…" },
  ];
  for (const kind of [GAME, APP]) {
    for (const row of rows) {
      test(`${kind.id}, ${row.name}: the form, then the working label of a click`, async () => {
        const launcher = await openLauncher({
          answers: { ...storedServer(kind.id), [kind.stateCommand]: row.answer, [kind.playCommand]: "hold" },
        });
        assert.deepEqual(await launcher.playButton(), enabled(row.text(kind)));
        await launcher.click("#playBtn");
        assert.deepEqual(await launcher.playButton(), blocked(row.working));
        await launcher.close();
      });
    }

    test(`${kind.id}, running: the running form, and a click starts nothing`, async () => {
      const launcher = await openLauncher({
        answers: { ...storedServer(kind.id), [kind.stateCommand]: state({ running: true }) },
      });
      assert.deepEqual(await launcher.playButton(), blocked(kind.running));
      await launcher.page.$eval("#playBtn", (b) => { b.disabled = false; b.click(); });
      await launcher.settle();
      assert.deepEqual(await launcher.calls(kind.playCommand), []);
      await launcher.close();
    });
  }

  test("a rejected state query keeps the running form of a running entry", async () => {
    const launcher = await openLauncher();
    await launcher.emit("game-started", { id: "kelvar", pid: 42 });
    await launcher.setAnswer("game_state", { err: "hors ligne" });
    await launcher.clickCard("torvane");
    await launcher.clickCard("kelvar");
    assert.deepEqual(await launcher.playButton(), blocked("EN JEU"));
    await launcher.close();
  });
});

describe("play call arguments", () => {
  const rows = [
    { name: "a game with its port", entry: { id: "g", kind: "minecraft", address: "g.example", port: 25570 }, cmd: "play", args: { id: "g", address: "g.example", port: 25570 } },
    { name: "a game without a port", entry: { id: "g", address: "g.example" }, cmd: "play", args: { id: "g", address: "g.example", port: 25565 } },
    { name: "a game with port 0", entry: { id: "g", kind: "server", address: "g.example", port: 0 }, cmd: "play", args: { id: "g", address: "g.example", port: 25565 } },
    { name: "an application with its manifest", entry: { id: "a", kind: "app", manifest: "https://vantora.net/a.json" }, cmd: "app_play", args: { id: "a", manifest: "https://vantora.net/a.json" } },
    { name: "an application without a manifest", entry: { id: "a", kind: "app" }, cmd: "app_play", args: { id: "a", manifest: "" } },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const entry = { name: "Entrée", ...row.entry };
      const launcher = await openLauncher({ answers: { get_servers: { ok: [entry] } } });
      await launcher.click("#playBtn");
      const calls = (await launcher.calls()).filter((c) => c.cmd === "play" || c.cmd === "app_play");
      assert.deepEqual(calls, [{ cmd: row.cmd, args: row.args }]);
      await launcher.close();
    });
  }

  test("the state query of an application sends its manifest, or an empty text", async () => {
    const entries = [
      { id: "a", name: "A", kind: "app", manifest: "https://vantora.net/a.json" },
      { id: "b", name: "B", kind: "app" },
    ];
    const launcher = await openLauncher({ answers: { get_servers: { ok: entries } } });
    await launcher.clickCard("b");
    assert.deepEqual((await launcher.calls("app_state")).map((c) => c.args), [
      { id: "a", manifest: "https://vantora.net/a.json" },
      { id: "b", manifest: "" },
    ]);
    await launcher.close();
  });
});

describe("end of a play call", () => {
  for (const kind of [GAME, APP]) {
    test(`${kind.id} started: the label, a full bar and the running form, without a new query`, async () => {
      const launcher = await openLauncher({ answers: storedServer(kind.id) });
      await launcher.clearCalls();
      await launcher.click("#playBtn");
      assert.equal(await launcher.text("#progLabel"), kind === GAME ? "Jeu lancé — bon jeu !" : "Tivara lancé !");
      assert.equal(await launcher.fillWidth(), "100%");
      assert.deepEqual(await launcher.playButton(), blocked(kind.running));
      assert.deepEqual(await launcher.calls(kind.stateCommand), []);
      await launcher.close();
    });
  }

  test("a failed start shows the error and the state that the new query returns", async () => {
    const launcher = await openLauncher({ answers: { play: "hold" } });
    await launcher.emit("progress", { done: 3, total: 4, label: "Mods", phase: "mods" });
    await launcher.click("#playBtn");
    await launcher.setAnswer("game_state", state({ needs_update: true, latest: "1.5.0" }));
    await launcher.release("play", { err: "Connecte-toi d'abord." });
    assert.equal(await launcher.text("#progLabel"), "Erreur : Connecte-toi d'abord.");
    assert.equal(await launcher.fillWidth(), "0%");
    assert.equal((await launcher.calls("game_state")).length, 2);
    assert.deepEqual(await launcher.playButton(), enabled("METTRE À JOUR"));
    await launcher.close();
  });
});

describe("busy and running entries across selection changes", () => {
  // Leaving an entry during its play and coming back. The entry is not installed and the other
  // one is ready, so the working label shown at the click differs from the one the other entry's
  // state would give. Its state answers follow the program: running from the click (the play's
  // reservation), installed once started, not running after a failure. While the other entry is
  // selected, nothing of the play touches its button.
  const switchRows = [
    { name: "back during the install", steps: ["click", "leave", "progress", "back"], form: "busy" },
    { name: "back while the state query is out", steps: ["click", "leave", "backHeld"], form: "busy" },
    { name: "back, then the play is answered", steps: ["click", "leave", "back", "succeeded"], form: "running", label: "launched" },
    { name: "back, then the start event", steps: ["click", "leave", "back", "started"], form: "running" },
    { name: "back, then the play fails", steps: ["click", "leave", "back", "failed"], form: "install", label: "error" },
    { name: "answered while away", steps: ["click", "leave", "succeeded", "back"], form: "running", label: "launched" },
    { name: "started while away", steps: ["click", "leave", "started", "back"], form: "running" },
    { name: "failed while away", steps: ["click", "leave", "failed", "back"], form: "install", label: "error" },
  ];
  const PLAY_ERROR = "Téléchargement interrompu";
  for (const kind of [GAME, APP]) {
    const other = kind === GAME ? APP : GAME;
    const stateKey = `${kind.stateCommand}:${kind.id}`;
    const labels = { launched: kind === GAME ? "Jeu lancé — bon jeu !" : "Tivara lancé !", error: `Erreur : ${PLAY_ERROR}` };
    const switchSteps = {
      click: async (launcher) => {
        await launcher.click("#playBtn");
        await launcher.setAnswer(stateKey, state({ installed: false, running: true }));
      },
      leave: (launcher) => launcher.clickCard(other.id),
      progress: async (launcher) => {
        await launcher.emit("progress", { done: 1, total: 4, label: "Assets", phase: "install" });
        assert.equal(await launcher.text("#progLabel"), "Assets", "progress is shown whichever entry is selected");
      },
      back: (launcher) => launcher.clickCard(kind.id),
      backHeld: async (launcher) => {
        await launcher.setAnswer(stateKey, "hold");
        await launcher.clickCard(kind.id);
      },
      succeeded: async (launcher) => {
        await launcher.setAnswer(stateKey, state({ running: true }));
        await launcher.release(kind.playCommand, { ok: null });
      },
      started: async (launcher) => {
        await launcher.setAnswer(stateKey, state({ running: true }));
        await launcher.emit(`${kind.events}-started`, { id: kind.id, pid: 7 });
      },
      failed: async (launcher) => {
        await launcher.setAnswer(stateKey, state({ installed: false }));
        await launcher.release(kind.playCommand, { err: PLAY_ERROR });
      },
    };
    for (const row of switchRows) {
      test(`${kind.id} left during its play, ${row.name}: ${row.form}`, async () => {
        const launcher = await openLauncher({
          answers: { ...storedServer(kind.id), [stateKey]: state({ installed: false }), [kind.playCommand]: "hold" },
        });
        let away = false;
        for (const step of row.steps) {
          away = (away || step === "leave") && !step.startsWith("back");
          await switchSteps[step](launcher);
          if (away) assert.deepEqual(await launcher.playButton(), enabled(other.ready), `the other entry's button after ${step}`);
        }
        if (row.label) assert.equal(await launcher.text("#progLabel"), labels[row.label]);
        const plays = (await launcher.calls(kind.playCommand)).length;
        if (row.form === "install") {
          assert.deepEqual(await launcher.playButton(), enabled("INSTALLER"));
          await launcher.click("#playBtn");
          assert.equal((await launcher.calls(kind.playCommand)).length, plays + 1, "a click plays again");
        } else {
          assert.deepEqual(await launcher.playButton(), blocked(row.form === "busy" ? "INSTALLATION…" : kind.running));
          await launcher.page.$eval("#playBtn", (b) => { b.disabled = false; b.click(); });
          await launcher.settle();
          assert.equal((await launcher.calls(kind.playCommand)).length, plays, "a click starts nothing");
        }
        await launcher.close();
      });
    }
  }

  test("two entries start in parallel; each call's end is shown whatever is selected", async () => {
    const launcher = await openLauncher({ answers: { play: "hold", app_play: "hold" } });
    await launcher.click("#playBtn");
    await launcher.clickCard("tivara");
    await launcher.click("#playBtn");
    assert.equal((await launcher.calls("app_play")).length, 1);
    await launcher.clearCalls();

    await launcher.release("play", { ok: null });
    assert.equal(await launcher.text("#progLabel"), "Jeu lancé — bon jeu !");
    assert.deepEqual(await launcher.playButton(), blocked("LANCEMENT…"), "the selected entry is still busy");
    assert.deepEqual(await launcher.calls("game_state"), [], "no query for an entry that is not selected");

    await launcher.release("app_play", { ok: null });
    assert.equal(await launcher.text("#progLabel"), "Tivara lancé !");
    assert.deepEqual(await launcher.playButton(), blocked("OUVERT"));

    await launcher.setAnswer("game_state", { err: "hors ligne" });
    await launcher.clickCard("kelvar");
    assert.deepEqual(await launcher.playButton(), blocked("EN JEU"));
    await launcher.close();
  });

  test("a start event before the call ends shows the running form at once", async () => {
    const launcher = await openLauncher({ answers: { play: "hold" } });
    await launcher.click("#playBtn");
    await launcher.emit("game-started", {});
    assert.deepEqual(await launcher.playButton(), blocked("LANCEMENT…"), "a payload without an id is ignored");
    await launcher.emit("game-started", { id: "kelvar", pid: 4242 });
    assert.deepEqual(await launcher.playButton(), blocked("EN JEU"));
    await launcher.release("play", { ok: null });
    assert.deepEqual(await launcher.playButton(), blocked("EN JEU"));
    await launcher.close();
  });

  for (const kind of [GAME, APP]) {
    test(`${kind.id} exits: ready label, empty bar and a new query`, async () => {
      const launcher = await openLauncher({ answers: storedServer(kind.id) });
      await launcher.emit(`${kind.events}-started`, { id: kind.id, pid: 7 });
      await launcher.emit("progress", { done: 1, total: 1, label: "Lancement", phase: "launch" });
      await launcher.clearCalls();
      await launcher.emit(`${kind.events}-exited`, {});
      assert.deepEqual(await launcher.calls(), [], "a payload without an id is ignored");
      await launcher.emit(`${kind.events}-exited`, { id: kind.id });
      assert.equal(await launcher.text("#progLabel"), kind === GAME ? "Prêt à jouer" : "Prêt");
      assert.equal(await launcher.fillWidth(), "0%");
      assert.equal((await launcher.calls(kind.stateCommand)).length, 1);
      assert.deepEqual(await launcher.playButton(), enabled(kind.ready));
      await launcher.close();
    });
  }

  // The program reports a process's start twice (the answer, the start event) and its end once,
  // in any order; for one that ends at once, the end may come first.
  const orders = [
    ["answer", "started", "exited"], ["answer", "exited", "started"],
    ["started", "answer", "exited"], ["started", "exited", "answer"],
    ["exited", "answer", "started"], ["exited", "started", "answer"],
  ];
  const arrive = {
    answer: (launcher, kind) => launcher.release(kind.playCommand, { ok: null }),
    started: (launcher, kind) => launcher.emit(`${kind.events}-started`, { id: kind.id, pid: 7 }),
    exited: (launcher, kind) => launcher.emit(`${kind.events}-exited`, { id: kind.id }),
  };
  for (const kind of [GAME, APP]) {
    for (const order of orders) {
      test(`${kind.id} ends at once (${order.join(", ")}): ready, an empty bar, and a second click plays again`, async () => {
        const launcher = await openLauncher({ answers: { ...storedServer(kind.id), [kind.playCommand]: "hold" } });
        await launcher.click("#playBtn");
        for (const step of order) await arrive[step](launcher, kind);
        assert.deepEqual(await launcher.playButton(), enabled(kind.ready));
        assert.equal(await launcher.text("#progLabel"), kind.readyLabel);
        assert.equal(await launcher.fillWidth(), "0%");
        await launcher.click("#playBtn");
        assert.equal((await launcher.calls(kind.playCommand)).length, 2);
        await launcher.close();
      });
    }
  }

  // A state answer may be older than a start, an exit or the end of a play call of its entry:
  // "query" sends a state query that is held until "answer", other state queries being answered
  // at once; "click" starts a play call that is held until "succeeded" or "failed".
  const newsRows = [
    { name: "a start after the query, answered as not running", steps: ["query", "started", "answer"], running: false, form: "running" },
    { name: "a start and an exit after the query, answered as running", steps: ["query", "started", "exited", "answer"], running: true, form: "ready" },
    { name: "a play that started without its event, answered as not running", steps: ["query", "click", "succeeded", "answer"], running: false, form: "running" },
    { name: "answered as running during the install, then the play fails", steps: ["click", "query", "answer", "failed"], running: true, form: "ready" },
    { name: "the play fails, then the query of the install answers running", steps: ["click", "query", "failed", "answer"], running: true, form: "ready" },
  ];
  const news = {
    query: async (launcher, kind) => {
      await launcher.clickCard(kind === GAME ? "torvane" : "kelvar");
      await launcher.setAnswer(kind.stateCommand, "hold");
      await launcher.clickCard(kind.id);
      await launcher.setAnswer(kind.stateCommand, state({}));
    },
    click: (launcher) => launcher.click("#playBtn"),
    succeeded: (launcher, kind) => launcher.release(kind.playCommand, { ok: null }),
    failed: (launcher, kind) => launcher.release(kind.playCommand, { err: "Téléchargement interrompu" }),
    started: arrive.started,
    exited: arrive.exited,
    answer: (launcher, kind, row) => launcher.release(kind.stateCommand, state({ running: row.running })),
  };
  for (const kind of [GAME, APP]) {
    for (const row of newsRows) {
      test(`${kind.id}, ${row.name}: ${row.form}`, async () => {
        const launcher = await openLauncher({ answers: { ...storedServer(kind.id), [kind.playCommand]: "hold" } });
        for (const step of row.steps) await news[step](launcher, kind, row);
        const plays = (await launcher.calls(kind.playCommand)).length;
        if (row.form === "running") {
          assert.deepEqual(await launcher.playButton(), blocked(kind.running));
          await launcher.page.$eval("#playBtn", (b) => { b.disabled = false; b.click(); });
          await launcher.settle();
          assert.equal((await launcher.calls(kind.playCommand)).length, plays, "a click starts nothing");
        } else {
          assert.deepEqual(await launcher.playButton(), enabled(kind.ready));
          await launcher.click("#playBtn");
          assert.equal((await launcher.calls(kind.playCommand)).length, plays + 1, "a click plays again");
        }
        await launcher.close();
      });
    }
  }

  // The bar shows an entry's start until something else is shown in it; that entry's end then
  // resets it, whichever card is selected.
  for (const kind of [GAME, APP]) {
    const other = kind === GAME ? APP : GAME;
    const rows = [
      { name: "the bar is reset", steps: [], label: kind.readyLabel, width: "0%" },
      { name: "another entry's progress stays", steps: ["progress"], label: "Assets", width: "50%" },
    ];
    for (const row of rows) {
      test(`${kind.id} started, then ends while ${other.id} is selected: ${row.name}`, async () => {
        const launcher = await openLauncher({ answers: storedServer(kind.id) });
        await launcher.click("#playBtn");
        await launcher.clickCard(other.id);
        if (row.steps.includes("progress")) {
          await launcher.emit("progress", { done: 1, total: 2, label: "Assets", phase: "install" });
        }
        await launcher.clearCalls();
        await launcher.emit(`${kind.events}-exited`, { id: kind.id });
        assert.equal(await launcher.text("#progLabel"), row.label);
        assert.equal(await launcher.fillWidth(), row.width);
        assert.deepEqual(await launcher.playButton(), enabled(other.ready));
        assert.deepEqual(await launcher.calls(), [], "no query for an entry that is not selected");
        await launcher.close();
      });
    }
  }

  test("an entry that is not selected leaves the running set without touching the page", async () => {
    const launcher = await openLauncher();
    await launcher.emit("game-started", { id: "torvane", pid: 9 });
    await launcher.emit("progress", { done: 1, total: 2, label: "Assets", phase: "install" });
    await launcher.clearCalls();
    await launcher.emit("game-exited", { id: "torvane" });
    assert.equal(await launcher.text("#progLabel"), "Assets");
    assert.deepEqual(await launcher.calls(), []);

    await launcher.setAnswer("game_state", { err: "hors ligne" });
    await launcher.clickCard("torvane");
    assert.deepEqual(await launcher.playButton(), enabled("JOUER"));
    await launcher.close();
  });
});

test("progress events fill the bar to the rounded, capped percentage", async () => {
  const launcher = await openLauncher({ answers: { silent_login: { ok: null } } });
  const rows = [
    [1, 3, "33%"], [2, 3, "67%"], [1, 200, "1%"], [57, 200, "29%"],
    [0, 10, "0%"], [5, 0, "0%"], [7, 5, "100%"], [10, 10, "100%"],
  ];
  for (const [done, total, width] of rows) {
    const label = `Fichiers ${done}/${total}`;
    await launcher.emit("progress", { done, total, label, phase: "install" });
    assert.equal(await launcher.fillWidth(), width, `${done} of ${total}`);
    assert.equal(await launcher.text("#progLabel"), label);
  }
  await launcher.close();
});

describe("footer and update banner", () => {
  const footerRows = [
    { name: "a game names its pack", id: "kelvar", answer: { latest: "1.4.0", name: "Kelvar" }, footer: "Pack Kelvar · v1.4.0" },
    { name: "a game without a pack name says Vantora", id: "kelvar", answer: { latest: "1.4.0", name: "" }, footer: "Pack Vantora · v1.4.0" },
    { name: "an application without a name uses the entry's", id: "tivara", answer: { latest: "2.0.1", name: null }, footer: "Tivara · v2.0.1" },
    { name: "an application with a name uses it", id: "tivara", answer: { latest: "2.0.1", name: "Tivara Desktop" }, footer: "Tivara Desktop · v2.0.1" },
  ];
  for (const row of footerRows) {
    test(row.name, async () => {
      const command = row.id === "tivara" ? "app_state" : "game_state";
      const launcher = await openLauncher({ answers: { ...storedServer(row.id), [command]: state(row.answer) } });
      assert.equal(await launcher.text("#footVer"), row.footer);
      await launcher.close();
    });
  }

  test("a state without a latest version leaves the footer with the previous entry's text", async () => {
    const launcher = await openLauncher({
      answers: { game_state: state({ latest: "1.4.0", name: "Kelvar" }), "game_state:torvane": state({ latest: null }) },
    });
    await launcher.clickCard("torvane");
    assert.equal(await launcher.text("#footVer"), "Pack Kelvar · v1.4.0");
    await launcher.close();
  });

  const bannerRows = [
    { name: "installed and latest versions", answer: { needs_update: true, installed_version: "1.3.0", latest: "1.4.0" }, shown: "v1.3.0 → v1.4.0" },
    { name: "no installed version", answer: { needs_update: true, installed_version: null, latest: "1.4.0" }, shown: "v1.4.0" },
    { name: "an empty installed version", answer: { needs_update: true, installed_version: "", latest: "1.4.0" }, shown: "v1.4.0" },
  ];
  for (const row of bannerRows) {
    test(`the banner with ${row.name}, hidden again for an entry without an update`, async () => {
      const launcher = await openLauncher({
        answers: { game_state: state(row.answer), "game_state:torvane": state({}) },
      });
      assert.equal(await launcher.isShown("#updateBanner"), true);
      assert.equal(await launcher.text("#updateVer"), row.shown);
      await launcher.clickCard("torvane");
      assert.equal(await launcher.isShown("#updateBanner"), false);
      await launcher.close();
    });
  }
});


describe("late state answers", () => {
  // The game needs an update, so each part of its drawing differs from what the application's
  // answer would draw: the button, the footer and the banner.
  const GAME_STATE = state({ needs_update: true, installed_version: "1.3.0", latest: "1.4.0", name: "Kelvar" });
  const gameDrawn = async (launcher, message) => {
    assert.deepEqual(await launcher.playButton(), enabled("METTRE À JOUR"), message);
    assert.equal(await launcher.text("#footVer"), "Pack Kelvar · v1.4.0", message);
    assert.equal(await launcher.text("#updateVer"), "v1.3.0 → v1.4.0", message);
    assert.equal(await launcher.isShown("#updateBanner"), true, message);
  };

  const lateRows = [
    { name: "a state", answer: state({ installed: false, latest: "2.0.1", name: "Tivara Desktop" }) },
    { name: "a rejection", answer: { err: "manifeste injoignable" } },
  ];
  for (const row of lateRows) {
    test(`an application's query answered with ${row.name} once a game is selected draws nothing`, async () => {
      const launcher = await openLauncher({ answers: { "app_state:tivara": "hold", game_state: GAME_STATE } });
      await launcher.clickCard("tivara");
      await launcher.clickCard("kelvar");
      await gameDrawn(launcher, "before the late answer");
      await launcher.release("app_state", row.answer);
      await gameDrawn(launcher, "after the late answer");
      await launcher.close();
    });
  }

  // Kelvar, then Torvane, then Kelvar again: two queries for Kelvar are out, and only the newer
  // one is believed, whichever is answered first. The older says running, from a play's
  // reservation say: believed, it would block the next click.
  for (const newerFirst of [false, true]) {
    test(`back to an entry with an older query still out: only the newer is drawn (${newerFirst ? "newer" : "older"} answered first)`, async () => {
      const launcher = await openLauncher();
      await launcher.setAnswer("game_state:kelvar", "hold");
      await launcher.clickCard("torvane");
      await launcher.clickCard("kelvar");
      await launcher.clickCard("torvane");
      await launcher.clickCard("kelvar");
      const older = state({ installed: false, running: true, latest: "1.0.0", name: "Ancien" });
      if (newerFirst) {
        await launcher.release("game_state", GAME_STATE, { newest: true });
        await launcher.release("game_state", older);
      } else {
        await launcher.release("game_state", older);
        assert.deepEqual(await launcher.playButton(), enabled("JOUER"), "the older answer draws nothing");
        assert.equal(await launcher.text("#footVer"), "", "the older answer draws nothing");
        await launcher.release("game_state", GAME_STATE);
      }
      await gameDrawn(launcher);
      await launcher.click("#playBtn");
      assert.equal((await launcher.calls("play")).length, 1, "a click plays");
      await launcher.close();
    });
  }
});
