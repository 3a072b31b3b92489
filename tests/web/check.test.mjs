// "Not showing up?" and "Remove…": the actions under installed tools and on the summary, the
// findings view, "another copy wins" on a row, and the confirmation before a removal; by
// mouse and keyboard, in both themes.
import { pageTest, assert, eventually, TOOLS } from "./harness.mjs";

const finding = (kind, blocks, text) => ({ kind, blocks, text });

const CHECKS = [
  {
    name: "Arkwell", bundle_id: "example.penrift.arkwell", resource: "Arkwell 1.0.0.zxp", shows: false,
    copies: [],
    findings: [
      finding("other_copy_wins", true,
        "Illustrator loads the copy in C:\\Program Files\\Common Files\\Adobe\\CEP\\extensions\\ark (version 2.0.0), " +
        "not this one (version 1.0.0); to use this one, an administrator must remove that copy."),
      finding("host_running", false, "Illustrator is running, and it reads its extensions only when it starts: quit Illustrator and open it again to see Arkwell."),
    ],
  },
  {
    name: "Tinctor", bundle_id: "example.penrift.tinctor", resource: "Tinctor 1.0.0.zxp", shows: true, copies: [],
    findings: [finding("installed_correctly", false, "Installed correctly. Restart Illustrator and InDesign, then open Window > Extensions.")],
  },
];

const WITH_CHECKS = {
  answers: {
    check_tools: { by: "resource", cases: { "Tinctor 1.0.0.zxp": { ok: [CHECKS[1]] } }, otherwise: { ok: CHECKS } },
    remove_tool: { ok: { removed: true, folder: "/x", text: "Arkwell was removed from C:\\Users\\ana\\AppData\\Roaming\\Adobe\\CEP\\extensions\\com.penrift.arkwell." } },
  },
};

const focusedLabel = (s) => s.page.evaluate(() => {
  const el = document.activeElement;
  return el.id || el.dataset.n || (el.dataset.why !== undefined ? `why:${el.dataset.why}` : "") ||
    (el.dataset.remove !== undefined ? `remove:${el.dataset.remove}` : "") || el.textContent;
});

async function rowActions(s) {
  return s.page.locator(".row:not(.dev)").evaluateAll((rows) => rows.map((row) => [
    row.querySelector(".n").textContent,
    row.querySelector(".tact")?.textContent ?? "",
  ]));
}

pageTest("installed rows carry the two actions, and another copy winning says so", "index.html", WITH_CHECKS, async (s) => {
  await eventually(async () => assert.deepEqual(await rowActions(s), [
    ["Arkwell", "another copy wins · Not showing up?Remove…"],
    ["Tinctor", "Not showing up?Remove…"],
    ["Morlaix", ""],
    ["Pellam", ""],
  ]));
  // The actions do not tick or untick the row they sit in.
  await s.page.click('button[data-why="Tinctor"]');
  await s.page.locator(".dlg").waitFor();
  await s.page.keyboard.press("Escape");
  assert.equal(await s.page.locator("input[data-n='Tinctor']").isChecked(), true);
});

pageTest("without an answer from check_tools the rows show no verdict and the list works", "index.html",
  { answers: { check_tools: { err: "Command check_tools not found" } } }, async (s) => {
    await s.waitForCall("check_tools");
    assert.deepEqual((await rowActions(s)).map(([, actions]) => actions),
      ["Not showing up?Remove…", "Not showing up?Remove…", "", ""]);
  });

pageTest("keyboard: a row's Not showing up? opens that tool's findings; focus stays inside; Escape gives it back",
  "index.html", WITH_CHECKS, async (s) => {
    await s.page.locator("#go").waitFor();
    for (let i = 0; i < 6; i += 1) await s.page.keyboard.press("Tab");
    assert.equal(await focusedLabel(s), "why:Tinctor");
    await s.page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await s.text(".fnd h3"), "Tinctor"));
    assert.deepEqual((await s.invoked("check_tools")).at(-1).args, { resource: "Tinctor 1.0.0.zxp" });
    assert.equal(await s.text("#dlg-t"), "Not showing up? Tinctor");
    assert.equal(await s.page.locator(".dlg").getAttribute("role"), "dialog");
    assert.deepEqual(await s.texts(".fnd li"), ["Installed correctly. Restart Illustrator and InDesign, then open Window > Extensions."]);
    assert.equal(await focusedLabel(s), "Close");
    await s.page.keyboard.press("Tab");
    assert.equal(await focusedLabel(s), "Close", "Tab stays in the dialog");
    await s.page.keyboard.press("Escape");
    assert.equal(await s.page.locator(".veil").count(), 0);
    assert.equal(await focusedLabel(s), "why:Tinctor");
  });

pageTest("the summary's Not showing up? shows the findings of every installed tool, blocking ones marked", "index.html",
  WITH_CHECKS, async (s) => {
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    await s.page.click("#why");
    await eventually(async () => assert.deepEqual(await s.texts(".fnd h3"), ["Arkwell", "Tinctor"]));
    assert.deepEqual((await s.invoked("check_tools")).at(-1).args, {});
    const kinds = await s.page.locator(".fnd li").evaluateAll((items) => items.map((li) => li.className));
    assert.deepEqual(kinds, ["blk", "note", "fine"]);
    await s.page.click(".dlg [data-close]");
    assert.equal(await focusedLabel(s), "why");
  });

pageTest("a check that fails says so in the view", "index.html",
  { answers: { check_tools: { by: "resource", cases: { "Arkwell 1.0.0.zxp": { err: "cannot read <bundled> tools" } }, otherwise: { ok: [] } } } },
  async (s) => {
    await s.page.click('button[data-why="Arkwell"]');
    await eventually(async () =>
      assert.equal(await s.text(".dlg .err-box"), "The check could not run. cannot read <bundled> tools"));
  });

pageTest("Remove… asks first, naming the tool; Cancel removes nothing", "index.html", WITH_CHECKS, async (s) => {
  await s.page.click('button[data-remove="Arkwell"]');
  assert.equal(await s.text("#dlg-t"), "Remove Arkwell?");
  assert.match(await s.text(".dlg-b"), /^Arkwell will be removed from your extensions folder\. Illustrator will no longer show it/);
  assert.deepEqual(await s.texts(".dlg-f .btn"), ["Cancel", "Remove Arkwell"]);
  assert.equal(await focusedLabel(s), "Cancel", "the safe choice has the focus");
  await s.page.keyboard.press("Enter");
  assert.equal(await s.page.locator(".veil").count(), 0);
  assert.deepEqual(await s.invoked("remove_tool"), []);
  assert.equal(await focusedLabel(s), "remove:Arkwell");
});

pageTest("a confirmed removal removes that tool, says where from, and the row reads New, not ticked", "index.html",
  { answers: { ...WITH_CHECKS.answers, list_tools: { hold: true }, remove_tool: { hold: true } } }, async (s) => {
    await s.waitForCall("list_tools");
    await s.settle("list_tools", { ok: TOOLS });
    await s.page.click('button[data-remove="Arkwell"]');
    await s.page.keyboard.press("Tab");
    assert.equal(await focusedLabel(s), "Remove Arkwell");
    await s.page.keyboard.press("Enter");
    await s.waitForCall("remove_tool");
    assert.deepEqual((await s.invoked("remove_tool"))[0].args, { resource: "Arkwell 1.0.0.zxp" });
    assert.deepEqual(await s.texts(".dlg-f .btn"), ["Removing…"]);
    const said = "Arkwell was removed from /home/ana/.config/Adobe/CEP/extensions/com.penrift.arkwell.";
    await s.settle("remove_tool", { ok: { removed: true, folder: "/x", text: said } });
    await eventually(async () => assert.equal(await s.text(".dlg-b"), said));
    assert.equal(await s.text("#dlg-t"), "Arkwell removed");
    // The folder read again: Arkwell is new now.
    await s.waitForCall("list_tools", 2);
    await s.settle("list_tools", { ok: TOOLS.map((t) => (t.name === "Arkwell" ? { ...t, status: "new" } : t)) });
    const row = s.page.locator(".row", { hasText: "Arkwell" });
    await eventually(async () => assert.equal(await row.locator(".badge").innerText(), "New"));
    assert.equal(await row.locator("input").isChecked(), false);
    assert.equal(await row.locator(".tact").count(), 0);
    assert.equal(await s.text(".toolhead span"), "3 of 4 selected");
    assert.equal(await focusedLabel(s), "Close");
    await s.page.keyboard.press("Enter");
    assert.equal(await s.page.locator(".veil").count(), 0);
  });

pageTest("a removal that fails shows the exact message and leaves the row", "index.html",
  { answers: { ...WITH_CHECKS.answers, remove_tool: { err: "cannot remove Arkwell: /x/com.penrift.arkwell cannot be moved: Access is denied. (os error 5); nothing was changed" } } },
  async (s) => {
    await s.page.click('button[data-remove="Arkwell"]');
    await s.page.click(".dlg [data-confirm]");
    await eventually(async () => assert.equal(await s.text(".dlg .err-box"),
      "cannot remove Arkwell: /x/com.penrift.arkwell cannot be moved: Access is denied. (os error 5); nothing was changed"));
    assert.equal(await s.text("#dlg-t"), "Arkwell could not be removed");
    await s.page.keyboard.press("Escape");
    assert.equal(await s.page.locator(".badge", { hasText: "Installed" }).count(), 1);
  });

// Colours of the view from the theme: text and panel of the window, the marks of its findings.
for (const [theme, panel, err] of [["dark", "rgb(22, 26, 33)", "rgb(240, 112, 112)"], ["light", "rgb(255, 255, 255)", "rgb(192, 57, 43)"]]) {
  pageTest(`the findings and the confirmation in the ${theme} theme`, "index.html",
    { ...WITH_CHECKS, colorScheme: theme }, async (s) => {
      await eventually(async () => assert.equal(await s.page.locator(".tact .warn").count(), 1));
      await s.page.click('button[data-why="Arkwell"]');
      await s.page.locator(".fnd li").first().waitFor();
      const look = await s.page.evaluate(() => ({
        panel: getComputedStyle(document.querySelector(".dlg")).backgroundColor,
        mark: getComputedStyle(document.querySelector(".fnd li.blk"), "::before").backgroundColor,
      }));
      assert.deepEqual(look, { panel, mark: err });
      await s.screenshot(`findings-${theme}`);
      await s.page.keyboard.press("Escape");
      await s.page.click('button[data-remove="Arkwell"]');
      await s.screenshot(`remove-confirm-${theme}`);
    });
}
