// The install run: one tool at a time, per-tool progress, the summary and "Install more".
import { pageTest, assert, eventually, tool, TOOLS, rgbaOf } from "./harness.mjs";

async function runRows(s) {
  return s.page.locator(".row.run").evaluateAll((rows) => rows.map((row) => {
    const fill = row.querySelector(".prog i");
    const state = row.querySelector(".state");
    return {
      name: row.querySelector(".n").textContent,
      state: state.textContent,
      cls: state.className,
      width: Math.round((100 * fill.getBoundingClientRect().width) / fill.parentElement.getBoundingClientRect().width),
      colour: getComputedStyle(fill).backgroundColor,
    };
  }));
}

const ACCENT = "rgb(76, 141, 240)";
const ERROR = "rgb(240, 112, 112)";
const row = (name, state, cls, width, colour = ACCENT) => ({ name, state, cls, width, colour });

pageTest("a run with one failure: strictly one install at a time, per-row progress, then the summary",
  "index.html", { answers: { install_tool: { hold: true } } }, async (s) => {
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    assert.equal(await s.text(".head h2"), "Installing…");
    assert.equal(await s.text(".head p"), "Keep Illustrator and InDesign closed.");
    const footer = await s.page.locator(".foot button").evaluateAll((els) => els.map((b) => [b.textContent, b.disabled]));
    assert.deepEqual(footer, [["Close", true], ["Installing…", true]]);
    assert.deepEqual(await runRows(s), [
      row("Tinctor", "Installing…", "state", 60), row("Morlaix", "Waiting", "state", 0), row("Pellam", "Waiting", "state", 0),
    ]);

    const pending = () => s.page.evaluate(() => window.__fake.heldCount("install_tool"));
    assert.equal(await pending(), 1);
    await s.settle("install_tool", { ok: null });
    await s.waitForCall("install_tool", 2);
    assert.equal(await pending(), 1);
    assert.deepEqual(await runRows(s), [
      row("Tinctor", "✓ Done", "state ok", 100), row("Morlaix", "Installing…", "state", 60), row("Pellam", "Waiting", "state", 0),
    ]);
    await s.settle("install_tool", { err: "Adobe <installer> was blocked" });
    await s.waitForCall("install_tool", 3);
    assert.deepEqual(await runRows(s), [
      row("Tinctor", "✓ Done", "state ok", 100), row("Morlaix", "Failed", "state err", 100, ERROR),
      row("Pellam", "Installing…", "state", 60),
    ]);
    // The title bar's close control stays live during the run.
    await s.page.click("#wcls");
    assert.deepEqual(await s.windowOps(), ["close"]);
    await s.settle("install_tool", { ok: null });

    await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
    assert.deepEqual((await s.invoked("install_tool")).map((c) => c.args),
      ["Tinctor", "Morlaix", "Pellam"].map((name) => ({ resource: `${name} 1.0.0.zxp` })));
    assert.equal(await s.text(".head p"), "2 tools installed.");
    assert.equal(await s.page.locator(".ring").evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(240, 180, 76)");
    assert.equal(await s.text(".err-box b"), "1 tool could not be installed.");
    assert.equal(await s.text(".err-box"),
      "1 tool could not be installed. Morlaix. Close Illustrator and InDesign, then run the installer again.");
    assert.doesNotMatch(await s.page.locator("#win").innerText(), /Adobe/);
    assert.equal(await s.text(".done h3"), "Ready to use");
    assert.equal(await s.text(".done p"), "Restart Illustrator and InDesign, then open them from Window > Extensions.");
    assert.deepEqual(await s.texts(".next li"),
      ["1 · Restart Illustrator and InDesign", "2 · Open Window > Extensions", "3 · Pick a Penrift tool"]);
    assert.equal(await s.text(".next b"), "Window > Extensions");
    assert.deepEqual(await s.texts(".foot button"), ["Install more", "Finish"]);
  });

// What the summary's body says under the ring: its mark, its heading and whether the next
// steps follow.
const READY = { mark: "check", outcome: "Ready to use", steps: true };
const NOTHING = { mark: "exclamation", outcome: "Nothing was installed", steps: false };

const SUMMARIES = [
  { name: "one success", tools: [tool("A", "Illustrator")], answers: {},
    heading: "All set", line: "1 tool installed.", ring: "rgb(76, 195, 138)", body: READY, box: null },
  { name: "two successes", tools: [tool("A", "Illustrator"), tool("B", "InDesign")], answers: {},
    heading: "All set", line: "2 tools installed.", ring: "rgb(76, 195, 138)", body: READY, box: null },
  { name: "one success and one failure", tools: [tool("A", "Illustrator"), tool("B", "InDesign")],
    answers: { "B 1.0.0.zxp": { err: "x" } },
    heading: "Finished with issues", line: "1 tool installed.", ring: "rgb(240, 180, 76)", body: READY,
    box: ["1 tool could not be installed.",
      "1 tool could not be installed. B. Close Illustrator and InDesign, then run the installer again."] },
  { name: "every install failing, one without a message", tools: [tool("Pellam", "InDesign"), tool("Arkwell", "Illustrator")],
    answers: { "Pellam 1.0.0.zxp": { err: "no space left" }, "Arkwell 1.0.0.zxp": { errNone: true } },
    heading: "Finished with issues", line: "0 tools installed.", ring: "rgb(240, 180, 76)", body: NOTHING,
    box: ["2 tools could not be installed.",
      "2 tools could not be installed. Pellam, Arkwell. Close Illustrator and InDesign, then run the installer again."] },
  { name: "a failed tool whose name is markup", tools: [tool("<i>Ink</i> & Co", "InDesign")],
    answers: { "<i>Ink</i> & Co 1.0.0.zxp": { err: "x" } },
    heading: "Finished with issues", line: "0 tools installed.", ring: "rgb(240, 180, 76)", body: NOTHING,
    box: ["1 tool could not be installed.",
      "1 tool could not be installed. <i>Ink</i> & Co. Close Illustrator and InDesign, then run the installer again."] },
];

async function summaryBody(s) {
  return s.page.locator(".done").evaluate((done) => ({
    mark: done.querySelector(".ring circle") ? "exclamation" : done.querySelector(".ring path") ? "check" : "none",
    outcome: done.querySelector("h3").textContent,
    steps: done.querySelector(".next") !== null && done.querySelector("p") !== null,
  }));
}

for (const c of SUMMARIES) {
  pageTest(`summary after ${c.name}`, "index.html",
    { answers: { list_tools: { ok: c.tools }, install_tool: { by: "resource", cases: c.answers, otherwise: { ok: null } } } },
    async (s) => {
      await s.page.click("#go");
      await eventually(async () => assert.equal(await s.page.locator(".done").count(), 1));
      assert.equal(await s.text(".head h2"), c.heading);
      assert.equal(await s.text(".head p"), c.line);
      const ring = await s.page.locator(".ring").evaluate((el) => {
        const style = getComputedStyle(el);
        return [style.backgroundColor, style.boxShadow];
      }).then((colours) => colours.map(rgbaOf));
      assert.deepEqual(ring, [c.ring, "rgba(76, 195, 138, 0.14) 0px 0px 0px 8px"]);
      assert.deepEqual(await summaryBody(s), c.body);
      if (c.box) {
        assert.deepEqual([await s.text(".err-box b"), await s.text(".err-box")], c.box);
        assert.equal(await s.page.locator(".err-box i").count(), 0);
      } else {
        assert.equal(await s.page.locator(".err-box").count(), 0);
      }
    });
}

pageTest("Install more returns to the selection as it was, without asking for the list again; Finish closes",
  "index.html", { answers: { install_tool: { by: "resource", cases: { "Morlaix 1.0.0.zxp": { err: "x" } }, otherwise: { ok: null } } } },
  async (s) => {
    await s.page.locator(".row", { hasText: "Pellam" }).click();
    await s.page.locator(".row", { hasText: "Arkwell" }).click();
    const before = await s.page.locator(".row:not(.dev)").evaluateAll((rows) =>
      rows.map((r) => [r.querySelector(".n").textContent, r.querySelector("input").checked, r.querySelector(".badge").textContent]));
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
    await s.page.click("#restart");
    assert.equal(await s.text(".head h2"), "Install Penrift tools");
    const after = await s.page.locator(".row:not(.dev)").evaluateAll((rows) =>
      rows.map((r) => [r.querySelector(".n").textContent, r.querySelector("input").checked, r.querySelector(".badge").textContent]));
    assert.deepEqual(after, before);
    assert.deepEqual(before.map(([, on]) => on), [true, true, true, false]);
    assert.equal((await s.invoked("list_tools")).length, 1);
    assert.equal((await s.invoked("detect_hosts")).length, 1);

    // A second run starts from fresh results.
    await s.page.evaluate(() => { window.__fake.calls.length = 0; });
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.page.locator(".done").count(), 1));
    assert.equal((await s.invoked("install_tool")).length, 3);
    assert.equal(await s.text(".head p"), "2 tools installed.");
    await s.page.click("#finish");
    assert.deepEqual(await s.windowOps(), ["close"]);
  });

pageTest("the tool list's order decides the install order, whatever the ticking order", "index.html",
  { answers: { list_tools: { ok: TOOLS }, detect_hosts: { ok: { illustrator: false, indesign: false } } } },
  async (s) => {
    await s.page.click("#all");
    await s.page.click("#all");
    for (const name of ["Pellam", "Arkwell", "Morlaix"]) await s.page.locator(".row", { hasText: name }).click();
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.deepEqual((await s.invoked("install_tool")).map((c) => c.args.resource),
      ["Arkwell 1.0.0.zxp", "Morlaix 1.0.0.zxp", "Pellam 1.0.0.zxp"]);
  });

// The page must have painted the row's "Installing…" before it calls install_tool, however
// soon the answer comes. At each call this records whether screen changes are still
// waiting (made in the same task, so never painted) and whether a frame began since the last one.
function watchPaints() {
  const seen = { frame: 0, changedAt: 0, calls: [] };
  window.__paints = seen;
  const tick = () => {
    seen.frame += 1;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const observer = new MutationObserver(() => {
    seen.changedAt = seen.frame;
  });
  document.addEventListener("DOMContentLoaded", () => {
    observer.observe(document.getElementById("screen"), { childList: true, subtree: true });
  });
  const invoke = window.shell.invoke;
  window.shell.invoke = function (cmd, args) {
    if (cmd === "install_tool") {
      const unpainted = observer.takeRecords().length > 0;
      const row = [...document.querySelectorAll(".row.run")].find((r) => args.resource.startsWith(r.querySelector(".n").textContent));
      seen.calls.push({ resource: args.resource, unpainted, framesSince: seen.frame - seen.changedAt,
        state: row.querySelector(".state").textContent });
    }
    return invoke.apply(this, arguments);
  };
}

pageTest("each install_tool call comes after a frame that shows its row as Installing…", "index.html",
  { initScript: watchPaints, answers: { install_tool: { by: "resource", cases: { "Tinctor 1.0.0.zxp": { err: "x" } }, otherwise: { ok: null } } } },
  async (s) => {
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
    const calls = await s.page.evaluate(() => window.__paints.calls);
    assert.deepEqual(calls.map((c) => [c.resource, c.state, c.unpainted, c.framesSince >= 1]),
      ["Tinctor", "Morlaix", "Pellam"].map((name) => [`${name} 1.0.0.zxp`, "Installing…", false, true]));
  });

// Another installer holds the install lock: the row being installed says so while its install
// waits, and reads "Installing…" again when the wait ends; the other rows keep their states,
// and an event outside a run changes nothing.
pageTest("waiting for another installer: the working row says so until the wait ends", "index.html",
  { answers: { install_tool: { hold: true } } }, async (s) => {
    const waiting = (value) => s.emit("install:waiting", { waiting: value });
    await waiting(true);
    assert.equal(await s.text(".head h2"), "Install Penrift tools");
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    await waiting(true);
    assert.deepEqual((await runRows(s)).map((r) => [r.name, r.state, r.width]),
      [["Tinctor", "Waiting for another installer…", 0], ["Morlaix", "Waiting", 0], ["Pellam", "Waiting", 0]]);
    await waiting(false);
    assert.deepEqual((await runRows(s)).map((r) => [r.name, r.state]),
      [["Tinctor", "Installing…"], ["Morlaix", "Waiting"], ["Pellam", "Waiting"]]);
    await waiting(true);
    await s.settle("install_tool", { err: "another Penrift Installer is busy installing; try again when it has finished" });
    await s.waitForCall("install_tool", 2);
    await waiting(false);
    assert.deepEqual((await runRows(s)).map((r) => [r.name, r.state]),
      [["Tinctor", "Failed"], ["Morlaix", "Installing…"], ["Pellam", "Waiting"]]);
  });
