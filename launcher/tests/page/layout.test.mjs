// Layout rules of the style sheet that the page's use depends on: fixed widths at every window
// size, one row of cards, the play button's pointers, unselectable text, the close button's hover.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openLauncher, useBrowser } from "./harness.mjs";

useBrowser();

const width = (launcher, selector) =>
  launcher.page.$eval(selector, (el) => el.getBoundingClientRect().width);

describe("fixed widths at the window's sizes", () => {
  for (const size of [{ width: 820, height: 560 }, { width: 980, height: 640 }, { width: 1920, height: 1080 }]) {
    test(`${size.width} x ${size.height}: sign-in card 460, settings overlay 420`, async () => {
      const signedOut = await openLauncher({ answers: { silent_login: { ok: null } } });
      await signedOut.page.setViewportSize(size);
      assert.equal(await width(signedOut, ".login-card"), 460);
      await signedOut.close();

      const signedIn = await openLauncher();
      await signedIn.page.setViewportSize(size);
      await signedIn.click("#settingsBtn");
      assert.equal(await width(signedIn, "#settingsPanel"), 420);
      await signedIn.close();
    });
  }
});

test("many cards stay on one row and nothing scrolls", async () => {
  const entries = Array.from({ length: 9 }, (_, i) => ({ id: `s${i}`, name: `Serveur ${i}`, address: "x" }));
  const launcher = await openLauncher({ answers: { get_servers: { ok: entries } } });
  await launcher.page.setViewportSize({ width: 820, height: 560 });
  const tops = await launcher.page.$$eval(".server-card", (cards) => cards.map((c) => c.offsetTop));
  assert.equal(new Set(tops).size, 1, `card tops: ${tops}`);
  await launcher.page.mouse.wheel(0, 2000);
  assert.equal(await launcher.page.evaluate(() => window.scrollY), 0);
  await launcher.close();
});

test("a sign-in error without blanks wraps inside its box; the page is no wider than the window", async () => {
  // A service's compact JSON excerpt, as the sign-in passes it on.
  const excerpt = JSON.stringify({
    error: "invalid_grant",
    error_description: "AADSTS70000:The_provided_value_for_the_code_parameter_is_not_valid.Trace_ID:0f6e3c1a-9b2d-4e5f-8a7b",
    error_codes: [70000],
    timestamp: "2026-12-01T10:00:00Z",
    correlation_id: "1a2b3c4d-5e6f-7081-9a2b-3c4d5e6f7081",
  });
  const launcher = await openLauncher({
    answers: { silent_login: { ok: null }, microsoft_login: { err: `Connexion refusée : ${excerpt}` } },
  });
  await launcher.page.setViewportSize({ width: 980, height: 640 });
  await launcher.click("#loginBtn");
  const layout = await launcher.page.$eval("#loginErr", (box) => {
    const inner = box.getBoundingClientRect();
    const card = box.closest(".login-card").getBoundingClientRect();
    return {
      pageWidth: document.documentElement.scrollWidth,
      overflow: box.scrollWidth - box.clientWidth,
      inCard: inner.left >= card.left && inner.right <= card.right,
    };
  });
  assert.deepEqual(layout, { pageWidth: 980, overflow: 0, inCard: true });
  await launcher.close();
});

describe("the row of cards at 980 x 640", () => {
  const entries = (count) =>
    Array.from({ length: count }, (_, i) => ({ id: `s${i}`, name: `Serveur ${i}`, sub: "Survie", address: "x" }));
  const edges = (launcher, selector) =>
    launcher.page.$$eval(selector, (all) => all.map((el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right };
    }));

  test("three cards are centred", async () => {
    const launcher = await openLauncher({ answers: { get_servers: { ok: entries(3) } } });
    await launcher.page.setViewportSize({ width: 980, height: 640 });
    const [row] = await edges(launcher, "#serversList");
    const cards = await edges(launcher, ".server-card");
    assert.ok(Math.abs((cards[0].left - row.left) - (row.right - cards[2].right)) <= 1, JSON.stringify({ row, cards }));
    await launcher.close();
  });

  // More cards than fit: the row starts at its left edge, and each card, scrolled into view,
  // lies whole in the window.
  for (const count of [7, 9]) {
    test(`${count} cards start at the row's left edge and each one can be reached`, async () => {
      const launcher = await openLauncher({ answers: { get_servers: { ok: entries(count) } } });
      await launcher.page.setViewportSize({ width: 980, height: 640 });
      const [row] = await edges(launcher, "#serversList");
      const [first] = await edges(launcher, ".server-card");
      assert.ok(Math.abs(first.left - row.left) <= 1, JSON.stringify({ row, first }));
      for (let i = 0; i < count; i++) {
        const selector = `.server-card[data-id="s${i}"]`;
        await launcher.page.$eval(selector, (card) => card.scrollIntoView({ inline: "nearest" }));
        const [card] = await edges(launcher, selector);
        assert.ok(card.left > -1 && card.right < 981, `card ${i}: ${JSON.stringify(card)}`);
      }
      await launcher.close();
    });
  }
});

test("the settings overlay has no backdrop: the cards around it stay usable", async () => {
  const launcher = await openLauncher();
  await launcher.page.setViewportSize({ width: 980, height: 640 });
  await launcher.click("#settingsBtn");
  await launcher.clickCard("tivara");
  assert.deepEqual(await launcher.selectedCards(), [2]);
  await launcher.close();
});

describe("play button pointer", () => {
  const cursor = (launcher) => launcher.page.$eval("#playBtn", (b) => getComputedStyle(b).cursor);

  test("disabled before the first state answer: the ordinary pointer", async () => {
    const launcher = await openLauncher({ answers: { game_state: "hold" } });
    assert.equal(await cursor(launcher), "default");
    await launcher.close();
  });

  test("disabled and busy: the progress pointer", async () => {
    const launcher = await openLauncher({ answers: { play: "hold" } });
    await launcher.click("#playBtn");
    assert.equal(await cursor(launcher), "progress");
    await launcher.close();
  });
});

test("text cannot be selected with the mouse", async () => {
  const launcher = await openLauncher({ answers: { silent_login: { ok: null } } });
  const box = await launcher.page.$eval(".login-card p", (p) => {
    const r = p.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  await launcher.page.mouse.move(box.x + 2, box.y + 4);
  await launcher.page.mouse.down();
  await launcher.page.mouse.move(box.x + box.width - 2, box.y + box.height - 4, { steps: 5 });
  await launcher.page.mouse.up();
  assert.equal(await launcher.page.evaluate(() => document.getSelection().toString()), "");
  await launcher.close();
});

test("hovering the close button turns it red with a white cross", async () => {
  const launcher = await openLauncher();
  await launcher.page.hover("#winClose");
  await launcher.page.waitForFunction(() => {
    const style = getComputedStyle(document.getElementById("winClose"));
    return style.backgroundColor === "rgb(225, 59, 76)" && style.color === "rgb(255, 255, 255)";
  }, null, { timeout: 2000 });
  await launcher.close();
});

test("a play error without blanks wraps in the bar; the page is no wider than the window", async () => {
  // An address in a failure reads as one long word.
  const error = `error sending request for url (https://meta.fabricmc.net/v2/versions/loader/26.1.2/0.19.3/profile/json?${"x".repeat(240)})`;
  const launcher = await openLauncher({ answers: { play: { err: error } } });
  await launcher.page.setViewportSize({ width: 980, height: 640 });
  await launcher.click("#playBtn");
  assert.equal(await launcher.text("#progLabel"), `Erreur : ${error}`);
  const layout = await launcher.page.evaluate(() => {
    const button = document.getElementById("playBtn").getBoundingClientRect();
    return { pageWidth: document.documentElement.scrollWidth, buttonInWindow: button.right <= window.innerWidth };
  });
  assert.deepEqual(layout, { pageWidth: 980, buttonInWindow: true });
  await launcher.close();
});
