// The selection screen: host chips, applicability and pre-selection, the counter and the Install
// button, under-development rows, tiles, escaping, keyboard use, window controls, narrow windows.
import { pageTest, assert, eventually, tool } from "./harness.mjs";

const MIXED = [
  tool("Arkwell", "Illustrator"),
  tool("Pellam", "InDesign"),
  tool("Tinctor", "Illustrator · InDesign", "upd"),
  tool("Kestwick", "InDesign", "ok"),
  tool("Idrana", undefined),
  tool("Sorvane", "illustrator"),
];

async function rowStates(s) {
  return s.page.locator(".row:not(.dev)").evaluateAll((rows) =>
    rows.map((row) => ({
      name: row.querySelector(".n").textContent,
      checked: row.querySelector("input").checked,
      sel: row.classList.contains("sel"),
      dim: row.classList.contains("dim"),
      d: row.querySelector(".d").textContent,
      warn: row.querySelector(".d .warn")?.textContent ?? null,
    })));
}

// [hosts found, chips, names that apply, names pre-selected]
const APPLICABILITY = [
  [{ illustrator: false, indesign: false }, ["Illustrator not found", "InDesign not found"],
    ["Arkwell", "Pellam", "Tinctor", "Kestwick", "Idrana", "Sorvane"], ["Arkwell", "Pellam", "Tinctor", "Idrana", "Sorvane"]],
  [{ illustrator: true, indesign: false }, ["Illustrator found", "InDesign not found"],
    ["Arkwell", "Tinctor"], ["Arkwell", "Tinctor"]],
  [{ illustrator: true, indesign: true }, ["Illustrator found", "InDesign found"],
    ["Arkwell", "Pellam", "Tinctor", "Kestwick"], ["Arkwell", "Pellam", "Tinctor"]],
];

for (const [hosts, chips, applies, preselected] of APPLICABILITY) {
  pageTest(`pre-selection with ${chips.join(", ")}`, "index.html",
    { answers: { detect_hosts: { ok: hosts }, list_tools: { ok: MIXED } } }, async (s) => {
      await eventually(async () => assert.equal(await s.page.locator(".row").count(), MIXED.length + 2));
      assert.deepEqual(await s.texts(".chip"), chips);
      const off = await s.page.locator(".chip").evaluateAll((els) => els.map((el) => el.classList.contains("off")));
      assert.deepEqual(off, chips.map((c) => c.endsWith("not found")));
      for (const row of await rowStates(s)) {
        const fits = applies.includes(row.name);
        const picked = preselected.includes(row.name);
        const hostText = MIXED.find((t) => t.name === row.name).hosts ?? "";
        assert.deepEqual(row, {
          name: row.name, checked: picked, sel: picked, dim: !fits,
          d: fits ? hostText : `${hostText} · app not found`, warn: fits ? null : "app not found",
        }, row.name);
      }
      assert.equal(await s.text(".toolhead span"), `${preselected.length} of ${MIXED.length} selected`);
      assert.equal(await s.text("#go"), `Install ${preselected.length}`);
    });
}

pageTest("a tool whose app was not found can be ticked by hand and is installed", "index.html",
  { answers: { detect_hosts: { ok: { illustrator: true, indesign: false } }, list_tools: { ok: MIXED } } },
  async (s) => {
    await s.page.locator(".row", { hasText: "Pellam" }).click();
    assert.equal(await s.text("#go"), "Install 3");
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.deepEqual((await s.invoked("install_tool")).map((c) => c.args),
      [{ resource: "Arkwell 1.0.0.zxp" }, { resource: "Pellam 1.0.0.zxp" }, { resource: "Tinctor 1.0.0.zxp" }]);
  });

pageTest("status badges: Installed, Update, and New for anything else", "index.html",
  { answers: { list_tools: { ok: [tool("A", "Illustrator", "ok"), tool("B", "Illustrator", "upd"),
    tool("C", "Illustrator", "new"), tool("D", "Illustrator", "weird"), { ...tool("E", "Illustrator"), status: undefined }] } } },
  async (s) => {
    const badges = await s.page.locator(".row:not(.dev) .badge").evaluateAll((els) =>
      els.map((el) => [el.textContent, el.className]));
    assert.deepEqual(badges, [["Installed", "badge ok"], ["Update", "badge upd"], ["New", "badge new"],
      ["New", "badge new"], ["New", "badge new"]]);
  });

pageTest("Select all, the counter and the Install button follow every change", "index.html",
  { answers: { detect_hosts: { ok: { illustrator: true, indesign: false } }, list_tools: { ok: MIXED } } },
  async (s) => {
    const look = async () => ({
      all: await s.page.locator("#all").isChecked(),
      counter: await s.text(".toolhead span"),
      label: await s.page.locator("#go").textContent(),
      disabled: await s.page.locator("#go").isDisabled(),
    });
    assert.deepEqual(await look(), { all: false, counter: "2 of 6 selected", label: "Install 2", disabled: false });
    await s.page.click("#all");
    assert.deepEqual(await look(), { all: true, counter: "6 of 6 selected", label: "Install 6", disabled: false });
    assert.deepEqual((await rowStates(s)).filter((r) => !r.checked), [], "Select all ticks tools without their app too");
    await s.page.locator(".row", { hasText: "Kestwick" }).click();
    assert.deepEqual(await look(), { all: false, counter: "5 of 6 selected", label: "Install 5", disabled: false });
    await s.page.locator(".row", { hasText: "Kestwick" }).click();
    assert.deepEqual(await look(), { all: true, counter: "6 of 6 selected", label: "Install 6", disabled: false });
    await s.page.click("#all");
    assert.deepEqual(await look(), { all: false, counter: "0 of 6 selected", label: "Install ", disabled: true });
    await s.page.locator("#go").click({ force: true });
    assert.equal(await s.text(".head h2"), "Install Penrift tools");
    assert.deepEqual(await s.invoked("install_tool"), []);
  });

pageTest("an empty tool list: 0 of 0, Select all unticked, Install disabled, the coming rows still shown",
  "index.html", { answers: { list_tools: { ok: [] } } }, async (s) => {
    await eventually(async () => assert.equal(await s.text(".toolhead span"), "0 of 0 selected"));
    assert.equal(await s.page.locator("#all").isChecked(), false);
    await s.page.click("#all");
    assert.equal(await s.page.locator("#all").isChecked(), false);
    assert.equal(await s.page.locator("#go").textContent(), "Install ");
    assert.equal(await s.page.locator("#go").isDisabled(), true);
    assert.deepEqual(await s.texts(".row.dev .n"), ["Vantor", "Brevint"]);
  });

pageTest("the under-development rows: after the tools, never selectable, never counted", "index.html", {},
  async (s) => {
    const rows = await s.page.locator(".tools .row").evaluateAll((els) =>
      els.map((el) => [el.className, el.querySelector(".n").textContent]));
    assert.deepEqual(rows.slice(-2), [["row dev", "Vantor"], ["row dev", "Brevint"]]);
    const dev = s.page.locator(".row.dev");
    assert.equal(await dev.locator("input").count(), 0);
    assert.deepEqual(await dev.locator(".d").allTextContents(), ["In development · coming soon", "In development · coming soon"]);
    assert.deepEqual(await dev.locator(".badge").evaluateAll((els) => els.map((el) => [el.textContent, el.className])),
      [["Under development", "badge dev"], ["Under development", "badge dev"]]);
    await dev.first().click();
    await s.page.click("#all");
    assert.equal(await s.text(".toolhead span"), "4 of 4 selected");
    assert.equal(await s.page.locator(".row.dev.sel").count(), 0);
  });

const TILE_TABLE = [
  ["Arkwell", "#4C83E4", "#183870"], ["Tinctor", "#309F7F", "#074835"], ["Morlaix", "#7268DC", "#2E286B"],
  ["Vantor", "#CB5283", "#611B38"], ["Pellam", "#DE6149", "#6C2416"], ["Kestwick", "#2D9AAA", "#06454E"],
  ["Idrana", "#D17F29", "#643503"], ["Sorvane", "#9A5EBB", "#452258"], ["Brevint", "#759137", "#2F400B"],
];

pageTest("each tool has its own tile with its own gradient; unknown names get the default tile", "index.html",
  { answers: { list_tools: { ok: [...TILE_TABLE.map(([name]) => tool(name, "Illustrator")), tool("Zephyr", "InDesign")] } } },
  async (s) => {
    const tiles = await s.page.locator(".row:not(.dev)").evaluateAll((rows) => rows.map((row) => {
      const svg = row.querySelector("svg.t");
      const gradient = svg.querySelector("linearGradient");
      return {
        name: row.querySelector(".n").textContent,
        hidden: svg.getAttribute("aria-hidden"),
        id: gradient?.id ?? null,
        fill: svg.querySelector("path, rect").getAttribute("fill"),
        stops: gradient ? [...gradient.querySelectorAll("stop")].map((st) => st.getAttribute("stop-color")) : null,
        code: svg.querySelector("text")?.textContent ?? null,
        codeFill: svg.querySelector("text")?.getAttribute("fill") ?? null,
        painted: getComputedStyle(svg).width,
      };
    }));
    for (const [i, [name, from, to]] of TILE_TABLE.entries()) {
      const t = tiles[i];
      assert.equal(t.name, name);
      assert.deepEqual(t.stops, [from, to], name);
      assert.equal(t.fill, `url(#${t.id})`);
      assert.match(t.code, /^[a-z]{3}$/);
      assert.equal(t.codeFill, "#FFFFFF");
      assert.equal(t.hidden, "true");
      assert.equal(t.painted, "36px");
    }
    assert.equal(new Set(tiles.slice(0, 9).map((t) => t.id)).size, 9, "gradient ids are distinct");
    assert.equal(new Set(tiles.slice(0, 9).map((t) => t.code)).size, 9, "codes are distinct");
    assert.deepEqual({ ...tiles[9], painted: undefined }, {
      name: "Zephyr", hidden: "true", id: null, fill: "#2A6FCC", stops: null, code: null, codeFill: null, painted: undefined,
    });
  });

const TRICKY = tool(`<b>Bold</b> & "Co"`, `<i>Illustrator</i> & InDesign`);

pageTest("names and host texts are shown literally, and such a tool still toggles and installs", "index.html",
  { answers: { list_tools: { ok: [TRICKY, tool("__proto__", "InDesign")] } } }, async (s) => {
    const row = s.page.locator(".row:not(.dev)").first();
    assert.equal(await row.locator(".n").textContent(), TRICKY.name);
    assert.equal(await row.locator(".d").textContent(), TRICKY.hosts);
    assert.equal(await s.page.locator(".tools b, .tools i:not(.dot)").count(), 0);
    assert.equal(await row.locator("input").getAttribute("data-n"), TRICKY.name);
    assert.equal(await s.text(".toolhead span"), "2 of 2 selected");
    await row.click();
    assert.equal(await s.text(".toolhead span"), "1 of 2 selected");
    await row.click();
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.deepEqual((await s.invoked("install_tool")).map((c) => c.args.resource),
      [TRICKY.resource, "__proto__ 1.0.0.zxp"]);
  });

const CONTROLS = [
  ["#wmin", "minimize"],
  ["#wmax", "toggleMaximize"],
  ["#wcls", "close"],
  ["#quit", "close"],
];

for (const [selector, op] of CONTROLS) {
  pageTest(`${selector} asks the window to ${op}`, "index.html", {}, async (s) => {
    await s.page.locator("#quit").waitFor();
    await s.page.click(selector);
    assert.deepEqual(await s.windowOps(), [op]);
  });
}

// The native side shows the system's snap layouts over the maximise control and takes the
// pointer there, so it must know where the control is, again after each resize.
pageTest("the page reports where its maximise control is and shows the native side's hover", "index.html", {},
  async (s) => {
    await s.page.locator("#quit").waitFor();
    const reports = async () => (await s.calls()).filter((c) => c.kind === "maximizeButton").map((c) => c.rect);
    const where = () => s.page.evaluate(() => {
      const { x, y, width, height } = document.getElementById("wmax").getBoundingClientRect();
      return { x, y, width, height };
    });
    assert.deepEqual((await reports()).at(-1), await where());
    await s.page.setViewportSize({ width: 900, height: 640 });
    await eventually(async () => assert.deepEqual((await reports()).at(-1), await where()));
    assert.equal((await where()).x + 92, 900);

    const hovered = () => s.page.evaluate(() => getComputedStyle(document.getElementById("wmax")).backgroundColor);
    const plain = await hovered();
    await s.emit("window:maximize-hover", true);
    // The background's transition takes its time.
    await eventually(async () => assert.notEqual(await hovered(), plain));
    await s.emit("window:maximize-hover", false);
    await eventually(async () => assert.equal(await hovered(), plain));
  });

pageTest("the title bar drags the window, its controls do not", "index.html", {}, async (s) => {
  const marks = await s.page.evaluate(() => ({
    bar: document.getElementById("bar").getAttribute("data-drag-region"),
    controls: document.querySelector(".wc").getAttribute("data-drag-region"),
    hidden: document.querySelector(".wc").getAttribute("aria-hidden"),
    glyphs: [...document.querySelectorAll(".wc button")].map((b) => [b.id, b.textContent]),
  }));
  assert.deepEqual(marks, {
    bar: "", controls: "false", hidden: "true",
    glyphs: [["wmin", "\u2013"], ["wmax", "\u25A1"], ["wcls", "\u2715"]],
  });
});

// The control that has the keyboard focus, as a person would name it.
const focusedControl = (s) => s.page.evaluate(() => {
  const el = document.activeElement;
  return el.id || el.dataset.n || (el.classList.contains("body") ? "scroll area" : el.tagName);
});

pageTest("keyboard: Tab reaches Select all, the tools and Install; Space ticks and keeps focus; Enter installs",
  "index.html", {}, async (s) => {
    await s.page.locator("#go").waitFor();
    const focused = () => focusedControl(s);
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(), "all");
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(), "Arkwell");
    // An installed tool's "Not showing up?" and "Remove…" come next.
    for (let i = 0; i < 3; i += 1) await s.page.keyboard.press("Tab");
    assert.equal(await focused(), "Tinctor");
    await s.page.keyboard.press("Space");
    assert.equal(await focused(), "Tinctor", "focus survives the rebuild");
    assert.equal(await s.text(".toolhead span"), "2 of 4 selected");
    const ring = await s.page.locator(".row", { hasText: "Tinctor" }).evaluate((el) => {
      const style = getComputedStyle(el);
      return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`;
    });
    assert.equal(ring, "solid 2px rgb(76, 141, 240)");
    await s.page.keyboard.press("Space");
    assert.equal(await s.text(".toolhead span"), "3 of 4 selected");
    for (let i = 0; i < 5; i += 1) await s.page.keyboard.press("Tab");
    assert.equal(await focused(), "quit");
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(), "go");
    const buttonRing = await s.page.locator("#go").evaluate((el) => {
      const style = getComputedStyle(el);
      return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineOffset}`;
    });
    assert.equal(buttonRing, "solid 2px 2px");
    await s.page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.equal((await s.invoked("install_tool")).length, 3);
  });

pageTest("ticking a box far down a long list keeps the list where it was", "index.html",
  { viewport: { width: 680, height: 560 },
    answers: { list_tools: { ok: Array.from({ length: 14 }, (_, i) => tool(`Tool ${i + 1}`, "Illustrator")) } } },
  async (s) => {
    const body = s.page.locator(".body");
    await s.page.locator(".row", { hasText: "Tool 14" }).click();
    const scrolled = await body.evaluate((el) => el.scrollTop);
    assert.ok(scrolled > 100, `list scrolled to ${scrolled}`);
    assert.equal(await s.text(".toolhead span"), "13 of 14 selected");
    assert.equal(await body.evaluate((el) => el.scrollTop), scrolled);
  });

// Every box inside the window stays within it, and no text overflows the box it sits in.
async function overflows(s) {
  return s.page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const bad = [];
    for (const el of document.querySelectorAll("#win *")) {
      const box = el.getBoundingClientRect();
      // The status region is read out, not shown: a clipped 1 px box on purpose.
      if (box.width === 0 || el.closest(".sr")) continue;
      const label = `${el.tagName.toLowerCase()}.${el.className.baseVal ?? el.className}`;
      if (box.left < -0.5 || box.right > width + 0.5) bad.push(`${label} at ${box.left}–${box.right}`);
      if (!(el instanceof SVGElement) && el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible") {
        bad.push(`${label} clips its content`);
      }
    }
    return bad;
  });
}

const LONG = [
  tool("Arkwell with an exceptionally long display name that needs two lines", "Illustrator · InDesign · and a very long host text"),
  tool("Averyveryveryveryveryveryveryverylongunbrokenname", "Illustrator"),
];

for (const width of [680, 420]) {
  pageTest(`a ${width} px window clips nothing on any screen`, "index.html",
    { viewport: { width, height: 560 }, manifest: { body: { version: "9.0.0" } },
      answers: { list_tools: { ok: LONG }, install_tool: { err: "blocked" } } },
    async (s) => {
      await s.page.locator("#ubar").waitFor();
      assert.deepEqual(await overflows(s), []);
      await s.page.click("#go");
      await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
      assert.deepEqual(await overflows(s), []);
      const [credit, first] = await Promise.all(["#screen .cr", "#restart"].map((sel) => s.page.locator(sel).boundingBox()));
      if (width === 420) assert.ok(first.y > credit.y + credit.height - 1, "footer buttons wrap under the credit");
      else assert.ok(Math.abs(first.y + first.height / 2 - (credit.y + credit.height / 2)) < 1, "one footer line");
    });
}

// [case, options, how to reach the screen, keys pressed, the stop they reach]. A screen's focus
// starts on its heading. The banner arrives above it later: Shift+Tab reaches it. In a low
// window the summary with an error box scrolls and holds no control there: its scroll area is
// a stop of its own, so the keyboard can scroll it.
const BANNER = { manifest: { body: { version: "9.0.0" } } };
const waitForBanner = (s) => s.page.locator("#ubar").waitFor();
const scrollingSummary = async (s) => {
  await s.page.click("#go");
  await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
  const body = await s.page.locator(".body").evaluate((el) => el.scrollHeight > el.clientHeight);
  assert.ok(body, "the summary scrolls");
};
const LOW_SUMMARY = { viewport: { width: 680, height: 480 },
  answers: { install_tool: { by: "resource", cases: { "Tinctor 1.0.0.zxp": { err: "x" } }, otherwise: { ok: null } } } };

const FIRST_TAB = [
  ["the selection", {}, async () => {}, ["Tab"], "all"],
  ["the selection under the update banner", BANNER, waitForBanner, ["Tab"], "all"],
  ["the selection under the update banner", BANNER, waitForBanner, ["Shift+Tab", "Shift+Tab"], "uget"],
  ["a summary that scrolls", LOW_SUMMARY, scrollingSummary, ["Tab"], "why"],
  ["a summary that scrolls", LOW_SUMMARY, scrollingSummary, ["Tab", "Tab"], "restart"],
];

for (const [name, options, reach, keys, stop] of FIRST_TAB) {
  pageTest(`keyboard: ${keys.join(", ")} on ${name} reaches ${stop}`, "index.html", options, async (s) => {
    await s.page.locator("#go, #restart").first().waitFor();
    await reach(s);
    assert.equal(await focusedControl(s), "heading");
    for (const key of keys) await s.page.keyboard.press(key);
    assert.equal(await focusedControl(s), stop);
  });
}

// [key that dismisses, screen, control that has the focus afterwards]
const DISMISS = [
  ["Enter", "selection", "all"],
  ["Space", "summary", "why"],
];

for (const [key, where, next] of DISMISS) {
  pageTest(`keyboard: dismissing the banner with ${key} on the ${where} moves the focus to ${next}`, "index.html",
    { manifest: { body: { version: "9.0.0" } } }, async (s) => {
      await s.page.locator("#ubar").waitFor();
      if (where === "summary") {
        await s.page.click("#go");
        await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
      }
      await s.page.focus("#ux");
      await s.page.keyboard.press(key);
      assert.equal(await s.page.locator("#ubar").count(), 0);
      assert.equal(await focusedControl(s), next);
      const ring = await s.page.locator(`#${next}`).evaluate((el) => el.matches(":focus-visible"));
      assert.ok(ring, "the focus ring shows");
    });
}
