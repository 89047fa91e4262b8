// The settings overlay and what the page stores through set_config.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { KELVAR_HOST, SERVERS, openLauncher, useBrowser } from "./harness.mjs";

useBrowser();

const storedConfig = (config) => ({
  get_config: { ok: { ram_mb: 4096, server: KELVAR_HOST, java_path: null, ...config } },
});

async function moveSlider(launcher, value) {
  await launcher.page.$eval("#ramSlider", (slider, v) => {
    slider.value = v;
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, String(value));
}

const savedConfigs = async (launcher) => (await launcher.calls("set_config")).map((c) => c.args);

describe("stored settings", () => {
  const rows = [
    { ram: 6144, shown: "6144", slider: "6144" },
    { ram: 1000, shown: "1000", slider: "2048" },
    { ram: 20000, shown: "20000", slider: "16384" },
    { ram: 5000, shown: "5000", slider: "5120" },
    { ram: 3000, shown: "3000", slider: "3072" },
  ];
  for (const row of rows) {
    test(`${row.ram} MB shows as stored with the slider at ${row.slider}; a save stores and shows the slider`, async () => {
      const launcher = await openLauncher({ answers: storedConfig({ ram_mb: row.ram }) });
      assert.equal(await launcher.text("#ramVal"), row.shown);
      assert.equal(await launcher.page.inputValue("#ramSlider"), row.slider);
      await launcher.click("#settingsBtn");
      await launcher.click("#saveSettings");
      assert.deepEqual(await savedConfigs(launcher), [
        { ramMb: Number(row.slider), server: "kelvar", javaPath: null },
      ]);
      await launcher.click("#settingsBtn");
      assert.equal(await launcher.text("#ramVal"), row.slider);
      await launcher.close();
    });
  }

  test("a stored Java path fills the field", async () => {
    const launcher = await openLauncher({ answers: storedConfig({ java_path: "/opt/jdk-25/bin/java" }) });
    assert.equal(await launcher.page.inputValue("#javaPath"), "/opt/jdk-25/bin/java");
    await launcher.close();
  });

  test("a rejected get_config keeps the start values: the Kelvar host selects its entry", async () => {
    const launcher = await openLauncher({
      answers: { get_config: { err: "illisible" }, get_servers: { ok: [SERVERS[1], SERVERS[0]] } },
    });
    assert.deepEqual(await launcher.selectedCards(), [1]);
    assert.equal(await launcher.text("#ramVal"), "4096");
    await launcher.clickCard("torvane");
    assert.deepEqual(await savedConfigs(launcher), [{ ramMb: 4096, server: "torvane", javaPath: null }]);
    await launcher.close();
  });
});

describe("settings overlay", () => {
  const javaRows = [
    { name: "a path is trimmed", typed: "  /usr/lib/jvm/java-25/bin/java \t", saved: "/usr/lib/jvm/java-25/bin/java" },
    { name: "spaces only save null", typed: "    ", saved: null },
    { name: "an empty field saves null", typed: "", saved: null },
  ];
  for (const row of javaRows) {
    test(`save: ${row.name}`, async () => {
      const launcher = await openLauncher({ answers: storedConfig({ java_path: "/old/java" }) });
      await launcher.click("#settingsBtn");
      assert.equal(await launcher.isShown("#settingsPanel"), true);
      await moveSlider(launcher, 8192);
      await launcher.page.fill("#javaPath", row.typed);
      await launcher.click("#saveSettings");
      assert.deepEqual(await savedConfigs(launcher), [{ ramMb: 8192, server: "kelvar", javaPath: row.saved }]);
      assert.equal(await launcher.isShown("#settingsPanel"), false);
      await launcher.close();
    });
  }

  test("the overlay closes only once the save has answered", async () => {
    const launcher = await openLauncher({ answers: { set_config: "hold" } });
    await launcher.click("#settingsBtn");
    await launcher.click("#saveSettings");
    assert.equal(await launcher.isShown("#settingsPanel"), true);
    await launcher.release("set_config", { err: "disque plein" });
    assert.equal(await launcher.isShown("#settingsPanel"), false);
    assert.deepEqual(await launcher.errorTexts(), [], "a failed save shows nothing");
    await launcher.close();
  });

  test("the slider writes the memory value at once", async () => {
    const launcher = await openLauncher();
    await launcher.click("#settingsBtn");
    await moveSlider(launcher, 10240);
    assert.equal(await launcher.text("#ramVal"), "10240");
    await launcher.close();
  });

  test("closing keeps what was typed but saves nothing; a card click stores the old values", async () => {
    const launcher = await openLauncher({ answers: storedConfig({ ram_mb: 6144, java_path: "/opt/java" }) });
    await launcher.click("#settingsBtn");
    await moveSlider(launcher, 12288);
    await launcher.page.fill("#javaPath", "/ailleurs/java");
    await launcher.click("#closeSettings");
    assert.equal(await launcher.isShown("#settingsPanel"), false);
    assert.deepEqual(await savedConfigs(launcher), []);

    await launcher.click("#settingsBtn");
    assert.equal(await launcher.page.inputValue("#ramSlider"), "12288");
    assert.equal(await launcher.page.inputValue("#javaPath"), "/ailleurs/java");
    await launcher.click("#closeSettings");
    await launcher.clickCard("tivara");
    assert.deepEqual(await savedConfigs(launcher), [{ ramMb: 6144, server: "tivara", javaPath: "/opt/java" }]);
    await launcher.close();
  });
});
