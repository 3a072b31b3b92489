// Start-up of the main page: the two start commands, the loading screen, the error view and the
// browser preview.
import { pageTest, assert, eventually, MANIFEST } from "./harness.mjs";

pageTest("start-up asks detect_hosts, then list_tools, showing the loading message meanwhile", "index.html",
  { answers: { detect_hosts: { hold: true } } }, async (s) => {
    await s.waitForCall("detect_hosts");
    assert.equal(await s.text("#screen .msg"), "Checking your Adobe apps…");
    assert.deepEqual(await s.invoked("list_tools"), []);
    await s.settle("detect_hosts", { ok: { illustrator: true, indesign: false } });
    await eventually(async () => assert.equal(await s.text(".head h2"), "Install Penrift tools"));
    const invokes = (await s.calls()).filter((c) => c.kind === "invoke").map((c) => [c.cmd, c.args]);
    assert.deepEqual(invokes.slice(0, 3), [["detect_hosts", {}], ["list_tools", {}], ["app_version", {}]]);
    await eventually(() => assert.equal(s.manifestRequests.length, 1));
  });

const START_FAILURES = [
  { name: "detect_hosts rejected", answers: { detect_hosts: { err: "cannot <read> & \"hosts\"" } },
    shown: "cannot <read> & \"hosts\"", listed: false },
  { name: "list_tools rejected", answers: { list_tools: { err: "cannot locate CEP extensions folder" } },
    shown: "cannot locate CEP extensions folder", listed: true },
  { name: "detect_hosts rejected without a value", answers: { detect_hosts: { errNone: true } },
    shown: "error", listed: false },
  { name: "list_tools rejected with empty text", answers: { list_tools: { err: "" } }, shown: "error", listed: true },
];

for (const c of START_FAILURES) {
  pageTest(`error view when ${c.name}; nothing else offered, title bar still works`, "index.html",
    { answers: c.answers }, async (s) => {
      await eventually(async () =>
        assert.equal(await s.text("#screen .msg"), `Could not read the bundled tools.\n${c.shown}`));
      assert.equal(await s.page.locator("#screen .msg br").count(), 1);
      assert.equal(await s.page.locator("#screen button, #screen .foot, #screen input").count(), 0);
      assert.equal((await s.invoked("list_tools")).length, c.listed ? 1 : 0);
      await s.page.click("#wcls");
      await s.page.click("#wmin");
      assert.deepEqual(await s.windowOps(), ["close", "minimize"]);
      // No update check after a failed start.
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.deepEqual(await s.invoked("app_version"), []);
      assert.equal(s.manifestRequests.length, 0);
    });
}

const SAMPLE = [
  ["Arkwell", "Illustrator", "Installed", false],
  ["Tinctor", "Illustrator · InDesign", "Update", true],
  ["Morlaix", "Illustrator · InDesign", "New", true],
  ["Pellam", "InDesign", "New", true],
  ["Kestwick", "InDesign", "New", true],
  ["Idrana", "InDesign · Illustrator", "New", true],
  ["Sorvane", "InDesign", "New", true],
];

// Math.random answers in turn; the third install of the run comes out as a failure.
function scriptedRandom() {
  const draws = [0.5, 0.1, 0.95, 0.2, 0.3, 0.4];
  Math.random = () => draws.shift() ?? 0.5;
}

pageTest("plain browser: sample tools, simulated installs about one in ten failing, inert controls",
  "index.html", { noShell: true, clock: true, initScript: scriptedRandom, manifest: { body: { version: "1.0.3" } } },
  async (s) => {
    await s.at(10);
    assert.deepEqual(await s.texts(".chip"), ["Illustrator found", "InDesign found"]);
    const rows = s.page.locator(".row:not(.dev)");
    assert.equal(await rows.count(), SAMPLE.length);
    for (const [i, [name, hosts, badge, selected]] of SAMPLE.entries()) {
      const row = rows.nth(i);
      assert.equal(await row.locator(".n").innerText(), name);
      assert.equal(await row.locator(".d").innerText(), hosts);
      assert.equal(await row.locator(".badge").innerText(), badge);
      assert.equal(await row.locator("input").isChecked(), selected, name);
    }
    assert.equal(await s.text("#go"), "Install 6");
    // The preview answers app_version with 1.0.2, so a published 1.0.3 is offered.
    await eventually(async () => assert.equal(await s.text("#ubar b"), "1.0.3"));
    await s.page.click("#uget");

    for (const id of ["#wmin", "#wmax", "#wcls", "#quit"]) await s.page.click(id);
    assert.equal(await s.text(".head h2"), "Install Penrift tools");

    // Each install starts a frame after its row shows "Installing…", then takes 700 ms.
    await s.page.click("#go");
    await s.at(10 + 750);
    assert.deepEqual(await s.texts(".state"), ["✓ Done", "Installing…", "Waiting", "Waiting", "Waiting", "Waiting"]);
    for (let i = 2; i <= 6; i += 1) await s.at(10 + 750 * i);
    await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
    assert.equal(await s.text(".head p"), "5 tools installed.");
    assert.equal(await s.text(".err-box b"), "1 tool could not be installed.");
    assert.match(await s.text(".err-box"), /installed\. Pellam\. Close/);
    assert.equal(await s.page.locator("#ubar").count(), 1);
  });

pageTest("the manifest is only ever asked of the maker's site", "index.html", {}, async (s) => {
  await eventually(() => assert.equal(s.manifestRequests.length, 1));
  assert.match(s.manifestRequests[0].url, new RegExp(`^${MANIFEST.replace(/[.]/g, "\\.")}\\?t=\\d+$`));
});
