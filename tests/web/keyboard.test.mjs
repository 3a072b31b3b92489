// What a screen reader user meets in Chromium's tree, nearest to what Windows screen readers read
// through WebView2: a name of its own for every control, Tab and Shift+Tab round the window and
// round a dialog (also as WebKitGTK sends Shift+Tab), Escape from anywhere in a dialog, the focus
// back where it belongs, screens that update in place, long findings that scroll by keyboard.
import { pageTest, assert, eventually, tool } from "./harness.mjs";
import { axTree, focusedNode } from "./a11y.mjs";

const CHECK = (name, findings) => ({
  name, bundle_id: `example.penrift.${name.toLowerCase()}`, resource: `${name} 1.0.0.zxp`, shows: true, copies: [],
  findings: findings.map((text) => ({ kind: "host_running", blocks: false, text })),
});
const FINE = { answers: { check_tools: { ok: [CHECK("Arkwell", ["Installed correctly."])] } } };

const focusName = async (s) => {
  const node = await focusedNode(s.page);
  return node && `${node.role} ${node.name}`;
};

async function presses(s, key, count) {
  const stops = [];
  for (let i = 0; i < count; i += 1) {
    await s.page.keyboard.press(key);
    stops.push(await focusName(s));
  }
  return stops;
}

// The selection with two installed tools (Arkwell, Tinctor), and where each Tab lands.
const STOPS = [
  "checkbox Select all",
  "checkbox Arkwell Illustrator Installed",
  "button Not showing up? Arkwell",
  "button Remove Arkwell…",
  "checkbox Tinctor Illustrator · InDesign Update",
  "button Not showing up? Tinctor",
  "button Remove Tinctor…",
  "checkbox Morlaix Illustrator · InDesign New",
  "checkbox Pellam InDesign New",
  "button Close",
  "button Install 3",
];

pageTest("every control has a name of its own, and Tab and Shift+Tab go round them, never off the page",
  "index.html", FINE, async (s) => {
    await eventually(async () => assert.equal(await focusName(s), "heading Install Penrift tools"));
    assert.deepEqual(await presses(s, "Tab", STOPS.length + 1), [...STOPS, STOPS[0]]);
    assert.deepEqual(await presses(s, "Shift+Tab", STOPS.length + 1),
      [...STOPS.slice().reverse(), STOPS.at(-1)]);
    // From the heading backwards: round to the last control.
    await s.page.locator("#heading").focus();
    assert.deepEqual(await presses(s, "Shift+Tab", 1), [STOPS.at(-1)]);
  });

// Marks elements, so that a later look can tell the same element from a new one of that kind.
const mark = (s, selectors) => s.page.evaluate((list) => {
  window.marked = list.map((sel) => [...document.querySelectorAll(sel)]);
}, selectors);
const stillMarked = (s) => s.page.evaluate(() =>
  window.marked.map((els) => els.length > 0 && els.every((el) => el.isConnected)));

pageTest("a state change updates the elements that stay; a new screen replaces them once", "index.html",
  { answers: { install_tool: { hold: true } } }, async (s) => {
    await s.page.locator("#go").waitFor();
    const SELECTION = ["#heading", ".row", ".toolhead span", "#go", "#live"];
    await mark(s, SELECTION);
    await s.page.keyboard.press("Tab");
    await s.page.keyboard.press("Space");
    await eventually(async () => assert.equal(await s.text(".toolhead span"), "4 of 4 selected"));
    assert.deepEqual(await stillMarked(s), SELECTION.map(() => true), "ticking Select all");

    await s.page.click("#go");
    await s.waitForCall("install_tool");
    const RUN = ["#heading", ".row.run", ".prog", "#live"];
    await mark(s, RUN);
    await s.settle("install_tool", { ok: null });
    await s.waitForCall("install_tool", 2);
    await s.settle("install_tool", { err: "x" });
    await s.waitForCall("install_tool", 3);
    assert.deepEqual(await stillMarked(s), RUN.map(() => true), "through a run's steps");
    assert.equal(await focusName(s), "heading Installing…");
  });

pageTest("dialogs: described by their text; Shift+Tab as WebKitGTK sends it stays inside; Escape from anywhere inside",
  "index.html", FINE, async (s) => {
    await s.page.locator("button[data-remove='Arkwell']").click();
    const dialog = async () => (await axTree(s.page)).find((n) => n.role === "dialog");
    assert.equal((await dialog()).name, "Remove Arkwell?");
    assert.match((await dialog()).description, /^Arkwell will be removed from your extensions folder\./);
    assert.equal(await focusName(s), "button Cancel");
    // WebKitGTK: key "Unidentified", code "Tab". A synthetic event moves nothing by itself.
    const webkitShiftTab = () => s.page.evaluate(() => document.activeElement.dispatchEvent(
      new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true })));
    await webkitShiftTab();
    assert.equal(await focusName(s), "button Remove Arkwell");
    await webkitShiftTab();
    assert.equal(await focusName(s), "button Cancel");
    assert.deepEqual(await presses(s, "Shift+Tab", 2), ["button Remove Arkwell", "button Cancel"]);
    // Escape from the dialog itself, not one of its buttons.
    await s.page.locator(".dlg").focus();
    await s.page.keyboard.press("Escape");
    assert.equal(await s.page.locator(".veil").count(), 0);
    assert.equal(await focusName(s), "button Remove Arkwell…");
  });

pageTest("after a removal the focus goes to the tool's row, not to the top of the list", "index.html",
  { answers: { ...FINE.answers, list_tools: { hold: true },
    remove_tool: { ok: { removed: true, folder: "/x", text: "Arkwell was removed." } } } },
  async (s) => {
    const listed = [tool("Arkwell", "Illustrator", "ok"), tool("Pellam", "InDesign")];
    await s.waitForCall("list_tools");
    await s.settle("list_tools", { ok: listed });
    await s.page.locator("button[data-remove='Arkwell']").click();
    await s.page.locator(".dlg [data-confirm]").click();
    await s.waitForCall("list_tools", 2);
    await s.settle("list_tools", { ok: [{ ...listed[0], status: "new" }, listed[1]] });
    const badge = s.page.locator(".row", { hasText: "Arkwell" }).locator(".badge");
    await eventually(async () => assert.equal(await badge.innerText(), "New"));
    await s.page.keyboard.press("Escape");
    assert.equal(await focusName(s), "checkbox Arkwell Illustrator New");
  });

const LONG = Array.from({ length: 14 }, (_, i) =>
  `Finding ${i + 1}: InDesign is running, and it reads its extensions only when it starts: quit InDesign and open it again.`);

for (const [size, viewport, scale] of [["680 × 440", { width: 680, height: 440 }, 1], ["200 %", { width: 340, height: 220 }, 2]]) {
  pageTest(`long findings at ${size}: Close stays on screen, and the findings are a named region that scrolls by keyboard`,
    "index.html", { viewport, scale, answers: { check_tools: { ok: [CHECK("Arkwell", LONG)] } } }, async (s) => {
      await s.page.locator("button[data-why='Arkwell']").click();
      await eventually(async () => assert.equal(await s.page.locator(".fnd li").count(), LONG.length));
      const close = await s.page.locator(".dlg [data-close]").boundingBox();
      assert.ok(close.y >= 0 && close.y + close.height <= viewport.height, `Close at ${close.y}–${close.y + close.height}`);
      assert.equal(await focusName(s), "button Close");
      await s.page.keyboard.press("Tab");
      assert.equal(await focusName(s), "region Not showing up? Arkwell");
      await s.page.keyboard.press("PageDown");
      await eventually(async () => assert.ok(await s.page.locator(".dlg-b").evaluate((el) => el.scrollTop > 0)));
      await s.page.keyboard.press("Tab");
      assert.equal(await focusName(s), "button Close", "round the dialog's two stops");
    });
}

pageTest("under forced colours the link-buttons keep an underline", "index.html",
  { ...FINE, forcedColors: "active" }, async (s) => {
    await s.page.locator("button[data-why='Arkwell']").waitFor();
    const lines = await s.page.locator("button.lnk").evaluateAll((buttons) =>
      buttons.map((b) => getComputedStyle(b).textDecorationLine));
    assert.deepEqual(lines, ["underline", "underline", "underline", "underline"]);
  });
