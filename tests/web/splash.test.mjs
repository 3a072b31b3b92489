// The splash: its timeline under a fake clock, progress events, the rejected pass, the plain
// browser, the safety net, and reduced motion.
import { pageTest, assert } from "./harness.mjs";

async function look(s) {
  return s.page.evaluate(() => {
    const card = document.getElementById("card");
    const prog = document.getElementById("prog");
    const status = document.getElementById("status");
    return {
      card: [...card.classList].filter((c) => c !== "card").join(" "),
      status: status.textContent,
      dot: status.querySelector(".dot") !== null,
      opacity: status.style.opacity,
      indet: prog.classList.contains("indet"),
      width: prog.firstElementChild.style.width,
    };
  });
}

async function handOvers(s) {
  return (await s.invoked("finish_splash")).map((c) => s.elapsedSinceLoad(c.at));
}

pageTest("nothing to update: Starting…, Checking…, All tools up to date, hand-over at 2.1 s", "splash.html",
  { clock: true, answers: { scan_and_update: { ok: [], delay: 300 } } }, async (s) => {
    await s.at(0);
    assert.deepEqual(await look(s), { card: "working", status: "Starting…", dot: true, opacity: "0", indet: true, width: "" });
    const [scan] = await s.invoked("scan_and_update");
    assert.deepEqual([s.elapsedSinceLoad(scan.at), scan.hasArgs], [0, false], "called at once, with no arguments");
    assert.deepEqual((await s.calls()).filter((c) => c.kind === "listen").map((c) => c.event),
      ["splash:progress", "install:waiting"]);

    await s.at(150);
    assert.deepEqual(await look(s),
      { card: "working", status: "Checking installed tools…", dot: true, opacity: "1", indet: true, width: "" });
    await s.at(849);
    assert.equal((await look(s)).card, "working");
    await s.at(850);
    assert.equal((await look(s)).card, "working scanning");
    await s.at(1449);
    assert.deepEqual(await look(s),
      { card: "working scanning", status: "Checking installed tools…", dot: true, opacity: "1", indet: true, width: "" });
    await s.at(1450);
    assert.deepEqual(await look(s),
      { card: "", status: "Checking installed tools…", dot: true, opacity: "0", indet: false, width: "100%" });
    await s.at(1600);
    assert.deepEqual(await look(s), { card: "", status: "✓\u00a0All tools up to date", dot: false, opacity: "1", indet: false, width: "100%" });
    await s.at(2099);
    assert.deepEqual(await handOvers(s), []);
    await s.at(2100);
    assert.deepEqual(await handOvers(s), [2100]);
    await s.at(6000);
    assert.deepEqual(await handOvers(s), [2100]);
  });

// [pass duration, tools updated, final status, hand-over time]
const TIMINGS = [
  [300, 0, "✓\u00a0All tools up to date", 1200 + 250 + 650],
  [300, 1, "✓\u00a0Updated 1 tool — ready", 1200 + 500 + 650],
  [2000, 0, "✓\u00a0All tools up to date", 2000 + 250 + 650],
  [2000, 3, "✓\u00a0Updated 3 tools — ready", 2000 + 500 + 650],
];

for (const [duration, n, final, handOver] of TIMINGS) {
  pageTest(`a ${duration} ms pass updating ${n}: "${final}", hand-over at ${handOver} ms`, "splash.html",
    { clock: true, answers: { scan_and_update: { delay: duration,
      ok: Array.from({ length: n }, (_, i) => ({ name: `T${i}`, bundle_id: `b${i}`, from_version: "1.0.0", to_version: "1.1.0" })) } } },
    async (s) => {
      await s.at(handOver - 650 - 1);
      assert.equal((await look(s)).indet, true);
      await s.at(handOver - 650 + 150);
      assert.equal((await look(s)).status, final);
      if (n) assert.equal(await s.text("#status b"), String(n));
      await s.at(handOver - 1);
      assert.deepEqual(await handOvers(s), []);
      await s.at(handOver);
      assert.deepEqual(await handOvers(s), [handOver]);
    });
}

const update = (index, total, name = "Tinctor") => ({ phase: "update", index, total, name });

// [events in order, status after them, bar: "indeterminate" or the fill width]
const PROGRESS = [
  ["one of one", [update(1, 1)], "Updating Tinctor…", "100%"],
  ["index 0 shows the floor", [update(0, 5)], "Updating Tinctor…", "4%"],
  ["a tiny ratio shows the floor", [update(1, 1000)], "Updating Tinctor…", "4%"],
  ["total 0 leaves the bar alone", [update(1, 0)], "Updating Tinctor…", "indeterminate"],
  ["halves round up", [update(1, 8)], "Updating Tinctor…", "13%"],
  ["scan phase", [{ phase: "scan", index: 0, total: 3, name: "x" }], "Checking installed tools…", "indeterminate"],
  ["other phases change nothing", [update(1, 2), { phase: "done", index: 2, total: 2, name: "Z" }], "Updating Tinctor…", "50%"],
  ["a missing payload changes nothing", [update(1, 2), undefined], "Updating Tinctor…", "50%"],
  ["a name with markup is shown literally", [update(1, 2, "<b>Bold</b> & \"q\"")], "Updating <b>Bold</b> & \"q\"…", "50%"],
  ["a missing name shows empty", [{ phase: "update", index: 1, total: 2 }], "Updating …", "50%"],
];

for (const [name, events, status, bar] of PROGRESS) {
  pageTest(`progress: ${name}`, "splash.html", { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    await s.at(200);
    for (const payload of events) await (payload === undefined ? s.emit("splash:progress") : s.emit("splash:progress", payload));
    await s.at(400);
    const seen = await look(s);
    assert.equal(seen.status, status);
    assert.equal(seen.indet ? "indeterminate" : seen.width, bar);
    assert.equal(await s.page.locator("#status b").count(), status.startsWith("Updating") ? 1 : 0);
    assert.equal(await s.page.locator("#status b *").count(), 0);
  });
}

pageTest("three updates step the bar to 33 %, 67 % and 100 %, then Updated 3 tools", "splash.html",
  { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    const widths = [];
    for (const [i, name] of ["Arkwell", "Morlaix", "Pellam"].entries()) {
      await s.at(300 * (i + 1));
      await s.emit("splash:progress", update(i + 1, 3, name));
      await s.at(300 * (i + 1) + 150);
      widths.push([await s.text("#status"), (await look(s)).width]);
    }
    assert.deepEqual(widths, [["Updating Arkwell…", "33%"], ["Updating Morlaix…", "67%"], ["Updating Pellam…", "100%"]]);
    await s.settle("scan_and_update", { ok: [{}, {}, {}] });
    await s.at(1450 + 500 + 150);
    assert.equal(await s.text("#status"), "✓\u00a0Updated 3 tools — ready");
  });

pageTest("two status changes within 150 ms both fade and the later one stays", "splash.html",
  { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    await s.at(300);
    await s.emit("splash:progress", update(1, 2, "First"));
    await s.at(350);
    await s.emit("splash:progress", update(2, 2, "Second"));
    await s.at(460);
    assert.equal((await look(s)).opacity, "0");
    await s.at(500);
    assert.deepEqual([(await look(s)).opacity, await s.text("#status")], ["1", "Updating Second…"]);
    await s.at(1000);
    assert.equal(await s.text("#status"), "Updating Second…");
  });

// Another installer holds the install lock: the line says so while the pass waits, and the
// pass's own line comes back when the wait ends; a wait that runs out ends as a failed pass.
pageTest("waiting for another installer: said while the pass waits, the progress line back after it",
  "splash.html", { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    const waiting = (value) => s.emit("install:waiting", { waiting: value });
    const lines = [];
    const step = async (ms, action) => {
      await s.at(ms);
      await action();
      await s.at(ms + 150);
      lines.push(await s.text("#status"));
    };
    await step(300, () => waiting(true));
    await step(600, () => s.emit("splash:progress", { phase: "scan", index: 0, total: 1, name: "" }));
    await step(900, () => waiting(false));
    await step(1200, () => s.emit("splash:progress", update(1, 1, "Arkwell")));
    await step(1500, () => waiting(true));
    await step(1800, () => waiting(false));
    await step(2100, () => waiting(true));
    assert.deepEqual(lines, [
      "Waiting for another Penrift Installer to finish…", "Waiting for another Penrift Installer to finish…",
      "Checking installed tools…", "Updating Arkwell…", "Waiting for another Penrift Installer to finish…",
      "Updating Arkwell…", "Waiting for another Penrift Installer to finish…",
    ]);
    await s.settle("scan_and_update", { err: "another Penrift Installer is busy installing; try again when it has finished" });
    await s.at(2400);
    assert.equal(await s.text("#status"), "Starting Penrift…");
    await waiting(false);
    await s.at(2600);
    assert.equal(await s.text("#status"), "Starting Penrift…");
    await s.at(3600);
    assert.equal(await s.text("#status"), "!\u00a0Some tools could not be updated");
  });

pageTest("a rejected pass: Starting Penrift…, then no check mark but a warning, and the hand-over 1850 ms later",
  "splash.html", { clock: true, answers: { scan_and_update: { err: "cannot locate CEP extensions folder", delay: 200 } } },
  async (s) => {
    await s.at(350);
    assert.deepEqual([await s.text("#status"), (await look(s)).dot], ["Starting Penrift…", true]);
    await s.at(1399);
    assert.equal((await look(s)).indet, true);
    await s.at(1550);
    assert.equal(await s.text("#status"), "!\u00a0Some tools could not be updated");
    assert.equal(await s.page.locator("#status .ck").count(), 0);
    assert.equal(await s.page.locator("#status .wn").evaluate((el) => getComputedStyle(el).color), "rgb(240, 180, 76)");
    await s.at(2049);
    assert.deepEqual(await handOvers(s), []);
    await s.at(2050);
    assert.deepEqual(await handOvers(s), [2050]);
  });

pageTest("in a plain browser the splash animates, finishes at 1.2 s and stays", "splash.html",
  { clock: true, noShell: true }, async (s) => {
    await s.at(850);
    assert.deepEqual(await look(s), { card: "working scanning", status: "Starting…", dot: true, opacity: "", indet: true, width: "" });
    await s.at(1200);
    assert.deepEqual((await look(s)).card, "");
    await s.at(1350);
    assert.equal(await s.text("#status"), "✓\u00a0All tools up to date");
    await s.at(10_000);
    assert.equal(await s.text("#status"), "✓\u00a0All tools up to date");
  });

pageTest("without event listening the sequence still finishes", "splash.html",
  { clock: true, noListen: true, answers: { scan_and_update: { ok: [{}], delay: 100 } } }, async (s) => {
    await s.at(2350);
    assert.deepEqual(await handOvers(s), [2350]);
  });

pageTest("a rejected finish_splash is ignored", "splash.html",
  { clock: true, answers: { finish_splash: { err: "no" } } }, async (s) => {
    await s.at(2100);
    assert.deepEqual(await handOvers(s), [2100]);
    await s.at(5000);
  });

// Faults raised on purpose in the page: the safety net must hand over 2.5 s later regardless.
// A throwing event listener is reported as uncaught (a throwing fake-clock timer would not be).
function raise([kind, message]) {
  if (kind === "rejection") {
    Promise.reject(new Error(message));
    return;
  }
  const target = new EventTarget();
  target.addEventListener("fault", () => {
    throw new Error(message);
  });
  target.dispatchEvent(new Event("fault"));
}

for (const kind of ["error", "rejection"]) {
  pageTest(`safety net: an uncaught ${kind} hands over 2.5 s later even while the pass hangs`, "splash.html",
    { clock: true, answers: { scan_and_update: { hold: true } }, allowErrors: [/boom/] }, async (s) => {
      await s.at(100);
      await s.page.evaluate(raise, [kind, "boom"]);
      await s.at(2599);
      assert.deepEqual(await handOvers(s), []);
      await s.at(2600);
      assert.deepEqual(await handOvers(s), [2600]);
    });
}

pageTest("a script error after the normal finish still leads to one more, harmless hand-over", "splash.html",
  { clock: true, allowErrors: [/late/] }, async (s) => {
    await s.at(2100);
    await s.page.evaluate(raise, ["error", "late"]);
    await s.at(4600);
    assert.deepEqual(await handOvers(s), [2100, 4600]);
  });

// [element, animation with motion allowed]
const ANIMATIONS = [
  [".b1", "enter 0.52s"],
  [".b3", "enter 0.52s"],
  [".dot", "ping 1.2s"],
  ["#prog i", "indet 1.25s"],
];

for (const motion of ["no-preference", "reduce"]) {
  pageTest(`splash motion with prefers-reduced-motion: ${motion}`, "splash.html",
    { clock: true, reducedMotion: motion, answers: { scan_and_update: { hold: true } } }, async (s) => {
      await s.at(0);
      for (const [selector, animation] of ANIMATIONS) {
        const actual = await s.page.locator(selector).evaluate((el) => {
          const style = getComputedStyle(el);
          return `${style.animationName} ${style.animationDuration}`;
        });
        assert.equal(actual, motion === "reduce" ? "none 0s" : animation, selector);
      }
      const sweep = await s.page.locator(".sweep").evaluate((el) => getComputedStyle(el, "::before").animationName);
      assert.equal(sweep, motion === "reduce" ? "none" : "sweep");
      const fade = await s.page.locator("#status").evaluate((el) => getComputedStyle(el).transition);
      assert.equal(fade, "opacity 0.2s");
      const bars = await s.page.locator(".mark rect").evaluateAll((els) => els.map((el) => getComputedStyle(el).opacity));
      if (motion === "reduce") assert.deepEqual(bars, ["1", "1", "1"], "bars shown at once");
    });
}

pageTest("the card is the drag region and carries the brand texts", "splash.html", { clock: true }, async (s) => {
  const texts = await s.page.evaluate(() => ({
    title: document.title,
    drag: document.getElementById("card").getAttribute("data-drag-region"),
    mark: document.querySelector(".mark").getAttribute("aria-label"),
    word: document.querySelector(".word").innerText,
    tag: document.querySelector(".tag").innerText,
  }));
  assert.deepEqual(texts, {
    title: "Penrift", drag: "", mark: "Penrift", word: "PENRIFT", tag: "FREE TOOLS FOR ILLUSTRATOR & INDESIGN",
  });
});
