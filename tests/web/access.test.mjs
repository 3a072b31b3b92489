// The pages for a keyboard and a screen reader: axe-core's WCAG 2.1 A/AA rules on every screen in
// both themes and in the contrast mode, the status region's words through a run, the progress
// bars, where the focus goes, a keyboard-only walk, small windows and contrast themes.
import { pageTest, assert, eventually, tool, TOOLS } from "./harness.mjs";
import { axeViolations, axTree, contrastRatio, DIMMED_ROWS } from "./a11y.mjs";

// Illustrator only: Pellam (InDesign) is dimmed; Vantor and Brevint follow as coming rows.
const ONLY_ILLUSTRATOR = { detect_hosts: { ok: { illustrator: true, indesign: false } } };

// Answers the held install_tool calls numbered from `first` on, one rule each, in turn.
async function answerInstalls(s, first, rules) {
  for (const [i, rule] of rules.entries()) {
    await s.waitForCall("install_tool", first + i);
    await s.settle("install_tool", rule);
  }
}

const OK = { ok: null };
const FAILED = { err: "x" };

const headingIs = (s, text) => eventually(async () => assert.equal(await s.text(".head h2"), text));

// The element with the keyboard focus, as a person would name it.
const focused = (s) => s.page.evaluate(() => {
  const el = document.activeElement;
  if (el.id === "heading") return `heading ${el.textContent}`;
  if (el.classList.contains("msg")) return "message";
  if (el.classList.contains("body")) return "scroll area";
  return el.id || el.dataset.n || el.tagName;
});

for (const colorScheme of ["dark", "light"]) {
  for (const contrast of ["no-preference", "more"]) {
    // In the default look the dimmed rows keep the theme's transparency; the contrast mode owes
    // every text its contrast.
    const contrastExcept = contrast === "more" ? [] : DIMMED_ROWS;
    const mode = `${colorScheme}${contrast === "more" ? ", more contrast" : ""}`;

    pageTest(`axe finds no WCAG 2.1 AA fault on any main-window screen (${mode})`, "index.html",
      { colorScheme, contrast, manifest: { body: { version: "1.0.5" } },
        answers: { ...ONLY_ILLUSTRATOR, install_tool: { hold: true } } },
      async (s) => {
        const faults = {};
        const check = async (screen) => {
          faults[screen] = await axeViolations(s.page, { contrastExcept });
        };
        await s.page.locator("#ubar").waitFor();
        await s.page.locator(".row", { hasText: "Pellam" }).click();
        await check("selection with dimmed and coming rows, banner");

        await s.page.click("#go");
        await answerInstalls(s, 1, [OK, FAILED]);
        await s.waitForCall("install_tool", 3);
        await check("installing: done, failed, installing rows");
        await s.settle("install_tool", OK);
        await headingIs(s, "Finished with issues");
        await check("summary with issues");

        await s.page.click("#restart");
        await s.page.click("#go");
        await answerInstalls(s, 4, [OK, OK, OK]);
        await headingIs(s, "All set");
        await check("summary, all set");

        await s.page.click("#restart");
        await s.page.click("#go");
        await answerInstalls(s, 7, [FAILED, FAILED, FAILED]);
        await eventually(async () => assert.equal(await s.text(".done h3"), "Nothing was installed"));
        await check("summary, nothing installed");
        assert.deepEqual(faults, Object.fromEntries(Object.keys(faults).map((k) => [k, []])));
      });

    pageTest(`axe finds no WCAG 2.1 AA fault on the loading and error views (${mode})`, "index.html",
      { colorScheme, contrast, answers: { detect_hosts: { hold: true } } }, async (s) => {
        await s.waitForCall("detect_hosts");
        const loading = await axeViolations(s.page);
        await s.settle("detect_hosts", { err: "cannot locate CEP extensions folder" });
        await s.page.locator("#screen .msg", { hasText: "Could not read" }).waitFor();
        assert.deepEqual({ loading, error: await axeViolations(s.page) }, { loading: [], error: [] });
      });

    // On the real clock: axe schedules its own work with timers.
    pageTest(`axe finds no WCAG 2.1 AA fault on the splash's states (${mode})`, "splash.html",
      { colorScheme, contrast, answers: { scan_and_update: { hold: true } } }, async (s) => {
        const faults = {};
        const statusIs = (text) => eventually(async () => assert.equal(await s.text("#status"), text), 5000);
        await statusIs("Checking installed tools…");
        faults.checking = await axeViolations(s.page);
        await s.emit("splash:progress", { phase: "update", index: 1, total: 2, name: "Tinctor" });
        await statusIs("Updating Tinctor…");
        faults.updating = await axeViolations(s.page);
        await s.settle("scan_and_update", { err: "cannot write" });
        await statusIs("!\u00a0Some tools could not be updated");
        faults.failed = await axeViolations(s.page);
        assert.deepEqual(faults, { checking: [], updating: [], failed: [] });
      });
  }
}

// Every text the status region takes, in order, recorded as it changes.
function recordStatusRegion() {
  window.__said = [];
  document.addEventListener("DOMContentLoaded", () => {
    const live = document.getElementById("live");
    new MutationObserver(() => {
      if (live.textContent) window.__said.push(live.textContent);
    }).observe(live, { childList: true, characterData: true, subtree: true });
  });
}

pageTest("the status region says the banner's offer, the selection count, each step of a run and its outcome",
  "index.html", { initScript: recordStatusRegion, manifest: { body: { version: "1.0.5" } },
    answers: { ...ONLY_ILLUSTRATOR, install_tool: { hold: true } } },
  async (s) => {
    const said = () => s.page.evaluate(() => window.__said);
    const region = await s.page.evaluate(() => {
      const live = document.getElementById("live");
      window.__region = live;
      return { role: live.getAttribute("role"), inScreen: document.getElementById("screen").contains(live) };
    });
    assert.deepEqual(region, { role: "status", inScreen: false });
    await s.page.locator("#ubar").waitFor();
    await eventually(async () => assert.deepEqual(await said(), ["Penrift Installer 1.0.5 is available."]));
    await s.page.locator(".row", { hasText: "Pellam" }).click();
    await s.page.click("#all");
    await s.page.click("#all");
    await s.page.locator(".row", { hasText: "Pellam" }).click();
    await s.page.locator(".row", { hasText: "Morlaix" }).click();
    await s.page.locator(".row", { hasText: "Tinctor" }).click();
    assert.deepEqual((await said()).slice(1), ["3 of 4 selected", "4 of 4 selected", "0 of 4 selected",
      "1 of 4 selected", "2 of 4 selected", "3 of 4 selected"]);

    await s.page.evaluate(() => { window.__said.length = 0; });
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    await eventually(async () => assert.deepEqual(await said(), ["Installing Tinctor, 1 of 3"]));
    await s.settle("install_tool", { err: "Adobe installer was blocked" });
    await s.waitForCall("install_tool", 2);
    await eventually(async () => assert.deepEqual((await said()).slice(1),
      ["Tinctor could not be installed", "Installing Morlaix, 2 of 3"]));
    await s.settle("install_tool", { ok: null });
    await s.waitForCall("install_tool", 3);
    await s.settle("install_tool", { err: "x" });
    await headingIs(s, "Finished with issues");
    await eventually(async () => assert.deepEqual(await said(), [
      "Installing Tinctor, 1 of 3", "Tinctor could not be installed", "Installing Morlaix, 2 of 3",
      "Installing Pellam, 3 of 3", "Pellam could not be installed", "Finished with issues. 1 tool installed.",
    ]));
    assert.equal(await s.page.evaluate(() => window.__region === document.getElementById("live")), true,
      "the same region lives through every screen");

    // Chromium's own tree: the region is a polite status, the error box an alert.
    const tree = await axTree(s.page);
    const status = tree.find((n) => n.role === "status");
    assert.deepEqual([status.props.live, status.props.atomic], ["polite", true]);
    assert.deepEqual(tree.filter((n) => n.role === "alert").map((n) => n.props.live), ["assertive"]);
    assert.equal(await s.page.locator("[role=alert]").innerText(),
      "2 tools could not be installed. Tinctor, Pellam. Close Illustrator and InDesign, then run the installer again.");

    // A second run says its steps again from the start.
    await s.page.evaluate(() => { window.__said.length = 0; });
    await s.page.click("#restart");
    await s.page.locator(".row", { hasText: "Tinctor" }).click();
    await s.page.locator(".row", { hasText: "Pellam" }).click();
    await s.page.click("#go");
    await s.waitForCall("install_tool", 4);
    await s.settle("install_tool", { ok: null });
    await headingIs(s, "All set");
    await eventually(async () => assert.deepEqual(await said(),
      ["2 of 4 selected", "1 of 4 selected", "Installing Morlaix, 1 of 1", "All set. 1 tool installed."]));
  });

pageTest("each install row is one progress bar named after its tool, with its state as value text", "index.html",
  { answers: { list_tools: { ok: [...TOOLS, tool("Kestwick", "InDesign")] }, install_tool: { hold: true } } },
  async (s) => {
    const bars = async () => {
      const texts = await s.page.locator(".prog").evaluateAll((els) => els.map((el) => el.getAttribute("aria-valuetext")));
      const tree = (await axTree(s.page)).filter((n) => n.role === "progressbar");
      return tree.map((n, i) => [n.name, texts[i], n.value ?? null, n.props.valuemin, n.props.valuemax]);
    };
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    assert.deepEqual(await bars(), [
      ["Tinctor", "Installing", null, 0, 100], ["Morlaix", "Waiting", 0, 0, 100],
      ["Pellam", "Waiting", 0, 0, 100], ["Kestwick", "Waiting", 0, 0, 100],
    ]);
    await answerInstalls(s, 1, [OK, FAILED]);
    await s.waitForCall("install_tool", 3);
    assert.deepEqual(await bars(), [
      ["Tinctor", "Done", 100, 0, 100], ["Morlaix", "Failed", 100, 0, 100],
      ["Pellam", "Installing", null, 0, 100], ["Kestwick", "Waiting", 0, 0, 100],
    ]);
    // The visible name and state label are not read a second time beside the bar.
    assert.equal(await s.page.locator(".tools").ariaSnapshot(), [
      '- progressbar "Tinctor"', '- progressbar "Morlaix"', '- progressbar "Pellam"', '- progressbar "Kestwick"',
    ].join("\n"));
  });

pageTest("Select all shows the mixed state while some tools are selected, and ticks them all from it", "index.html",
  {}, async (s) => {
    const selectAll = async () => {
      const node = (await axTree(s.page)).find((n) => n.role === "checkbox" && n.name === "Select all");
      return [node.props.checked, await s.text(".toolhead span")];
    };
    await s.page.locator("#go").waitFor();
    assert.deepEqual(await selectAll(), ["mixed", "3 of 4 selected"]);
    await s.page.click("#all");
    assert.deepEqual(await selectAll(), ["true", "4 of 4 selected"]);
    await s.page.click("#all");
    assert.deepEqual(await selectAll(), ["false", "0 of 4 selected"]);
    await s.page.locator(".row", { hasText: "Arkwell" }).click();
    assert.deepEqual(await selectAll(), ["mixed", "1 of 4 selected"]);
    await s.page.locator(".row", { hasText: "Arkwell" }).click();
    assert.deepEqual(await selectAll(), ["false", "0 of 4 selected"]);
  });

pageTest("focus follows the screens: loading message, headings, the first row after Install more", "index.html",
  { answers: { detect_hosts: { hold: true }, install_tool: { hold: true } } }, async (s) => {
    await s.waitForCall("detect_hosts");
    assert.equal(await focused(s), "message");
    await s.settle("detect_hosts", { ok: { illustrator: true, indesign: true } });
    await headingIs(s, "Install Penrift tools");
    assert.equal(await focused(s), "heading Install Penrift tools");

    await s.page.click("#go");
    await s.waitForCall("install_tool");
    assert.equal(await focused(s), "heading Installing…", "not the page, though both buttons are disabled");
    await s.settle("install_tool", OK);
    await s.waitForCall("install_tool", 2);
    assert.equal(await focused(s), "heading Installing…", "kept through the rebuilds of a run");
    await answerInstalls(s, 2, [OK, OK]);
    await headingIs(s, "All set");
    assert.equal(await focused(s), "heading All set");

    await s.page.click("#restart");
    assert.equal(await focused(s), "Arkwell");
    assert.ok(await s.page.locator(".row", { hasText: "Arkwell" }).evaluate((row) => row.matches(":focus-within")));
  });

pageTest("the error view's message takes the focus", "index.html",
  { answers: { list_tools: { err: "cannot locate CEP extensions folder" } } }, async (s) => {
    await s.page.locator("#screen .msg", { hasText: "Could not read" }).waitFor();
    assert.equal(await focused(s), "message");
  });

pageTest("a new screen leaves the focus in the update banner where the user put it", "index.html",
  { manifest: { body: { version: "9.0.0" } }, answers: { install_tool: { hold: true } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    await s.page.focus("#uget");
    await answerInstalls(s, 1, [OK, OK, OK]);
    await headingIs(s, "All set");
    assert.equal(await focused(s), "uget");
  });

pageTest("keyboard only: select, install, read the summary, install more, finish", "index.html",
  { answers: { install_tool: { by: "resource", cases: { "Morlaix 1.0.0.zxp": { err: "x" } }, otherwise: { ok: null } } } },
  async (s) => {
    const key = (k) => s.page.keyboard.press(k);
    // Tab until `stop` has the focus, in at most `most` presses.
    const tabTo = async (stop, most) => {
      const seen = [];
      while (seen.length < most) {
        await key("Tab");
        seen.push(await focused(s));
        if (seen.at(-1) === stop) return;
      }
      assert.fail(`Tab went ${seen.join(", ")}, not to ${stop}`);
    };
    await headingIs(s, "Install Penrift tools");
    await key("Tab"); // Select all
    await key("Tab"); // Arkwell
    await key("Space");
    await tabTo("Tinctor", 3); // past Arkwell's "Not showing up?" and "Remove…": it is installed
    await key("Space");
    assert.equal(await s.text(".toolhead span"), "3 of 4 selected");
    await tabTo("go", 6); // Tinctor's two actions (an older copy is installed), Morlaix, Pellam, Close, Install
    assert.equal(await s.text("#go"), "Install 3");
    await key("Enter");
    await headingIs(s, "Finished with issues");
    assert.equal(await focused(s), "heading Finished with issues");
    assert.deepEqual((await s.invoked("install_tool")).map((c) => c.args.resource),
      ["Arkwell 1.0.0.zxp", "Morlaix 1.0.0.zxp", "Pellam 1.0.0.zxp"]);
    assert.equal(await s.text("#live"), "Finished with issues. 2 tools installed.");

    await tabTo("restart", 2); // past "Not showing up?"
    await key("Enter");
    await headingIs(s, "Install Penrift tools");
    assert.equal(await focused(s), "Arkwell");
    await key("Space"); // Arkwell off again
    await tabTo("go", 12);
    await key("Space");
    await headingIs(s, "Finished with issues");
    assert.equal((await s.invoked("install_tool")).length, 5);
    await tabTo("finish", 3);
    await key("Enter");
    assert.deepEqual(await s.windowOps(), ["close"]);
  });

// The work area of a 1366 × 768 screen at 150 %: about 680 × 440 page pixels.
const SMALL = { width: 680, height: 440 };
const MANY = Array.from({ length: 8 }, (_, i) => tool(`Tool ${i + 1}`, "Illustrator"));

async function footerOnScreen(s) {
  const box = await s.page.locator("#screen .foot").boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= SMALL.height + 0.5, `footer at ${box.y}–${box.y + box.height}`);
  for (const button of await s.page.locator("#screen .foot button").all()) assert.ok(await button.isVisible());
}

pageTest("a 680 × 440 window: every screen keeps its footer, and lists and summary scroll by keyboard",
  "index.html", { viewport: SMALL, manifest: { body: { version: "9.0.0" } },
    answers: { list_tools: { ok: MANY }, install_tool: { hold: true } } },
  async (s) => {
    await s.page.locator("#ubar").waitFor();
    await footerOnScreen(s);
    // The selection holds controls: tabbing down the list brings each row into view.
    for (let i = 0; i < 9; i += 1) await s.page.keyboard.press("Tab");
    assert.equal(await focused(s), "Tool 8");
    assert.ok(await s.page.locator(".row", { hasText: "Tool 8" }).evaluate((row) => {
      const area = row.closest(".body").getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return box.top >= area.top && box.bottom <= area.bottom;
    }), "the focused row is scrolled into view");

    await s.page.click("#go");
    await s.waitForCall("install_tool");
    await footerOnScreen(s);
    // The install list holds no control: its area is a tab stop, and keeps the focus while the
    // run rebuilds the screen.
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(s), "scroll area");
    await s.page.keyboard.press("End");
    const area = s.page.locator(".body");
    const bottom = () => area.evaluate((el) => Math.abs(el.scrollTop + el.clientHeight - el.scrollHeight) < 1);
    await eventually(async () => assert.ok(await bottom(), "End scrolls the list to its end"));
    await s.settle("install_tool", OK);
    await s.waitForCall("install_tool", 2);
    assert.equal(await focused(s), "scroll area");
    assert.ok(await bottom(), "and it stays there");
    await answerInstalls(s, 2, Array(7).fill(FAILED));
    await headingIs(s, "Finished with issues");
    await footerOnScreen(s);
    // The summary holds one control, "Not showing up?": from it the keys scroll the area.
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(s), "why");
    await s.page.keyboard.press("End");
    await eventually(async () => assert.ok(await bottom(), "End scrolls the summary to the error box"));
    assert.ok(await s.page.locator(".err-box").isVisible());
  });

// Nothing installed: the summary holds no control of its own.
pageTest("a summary that fits is no tab stop of its own; it becomes one when the window shrinks", "index.html",
  { viewport: { width: 760, height: 640 }, answers: { install_tool: { err: "x" } } }, async (s) => {
    await s.page.click("#go");
    await headingIs(s, "Finished with issues");
    await s.page.keyboard.press("Tab");
    assert.equal(await focused(s), "restart");
    await s.page.setViewportSize({ width: SMALL.width, height: 320 });
    await s.page.focus("#heading");
    await eventually(async () => {
      await s.page.keyboard.press("Tab");
      const stop = await focused(s);
      await s.page.focus("#heading");
      assert.equal(stop, "scroll area");
    });
  });

// The colour a region paints with against the colour behind it, at least `ratio` apart.
async function borderContrast(s, selector, side, behind) {
  return s.page.evaluate(([sel, edge, back]) => {
    const el = document.querySelector(sel);
    return [getComputedStyle(el)[`border${edge}Color`], getComputedStyle(el.closest(back)).backgroundColor];
  }, [selector, side, behind]);
}

for (const colorScheme of ["dark", "light"]) {
  pageTest(`more contrast (${colorScheme}): dimmed and coming rows by text and border, no transparency; borders 3:1`,
    "index.html", { colorScheme, contrast: "more", answers: ONLY_ILLUSTRATOR }, async (s) => {
      await s.page.locator("#go").waitFor();
      const rows = await s.page.locator(".row.dim, .row.dev").evaluateAll((els) => els.map((row) => {
        const style = getComputedStyle(row);
        return [row.querySelector(".n").textContent, style.opacity, style.borderLeftWidth, style.borderLeftStyle,
          row.querySelector(".warn, .badge.dev")?.textContent];
      }));
      assert.deepEqual(rows, [
        ["Pellam", "1", "3px", "solid", "app not found"],
        ["Vantor", "1", "3px", "dashed", "Under development"],
        ["Brevint", "1", "3px", "dashed", "Under development"],
      ]);
      const edges = [
        ["button Close against the footer", "#quit", "Top", ".foot"],
        ["primary button against the footer", "#go", "Top", ".foot"],
        ["tool panel against the page", ".tools", "Top", ".body"],
        ["a dimmed row's bar against the panel", ".row.dim", "Left", ".tools"],
        ["a coming row's bar against the panel", ".row.dev", "Left", ".tools"],
      ];
      for (const [what, selector, side, behind] of edges) {
        const [edge, back] = await borderContrast(s, selector, side, behind);
        const opaqueBack = back === "rgba(0, 0, 0, 0)" ? await s.page.locator("#win").evaluate((el) => getComputedStyle(el).backgroundColor) : back;
        assert.ok(contrastRatio(edge, opaqueBack) >= 3, `${what}: ${edge} on ${opaqueBack}`);
      }
    });

  // A contrast theme repaints with the system's colours; whatever only a background colour drew
  // would vanish into the page. Each of these must differ from what is behind it.
  // The checkbox's tick is the system's own drawing there: the screenshots show it.
  pageTest(`a contrast theme (${colorScheme}): focus ring, progress fill, dots, ring mark and dividers stay`,
    "index.html", { colorScheme, forcedColors: "active", answers: { ...ONLY_ILLUSTRATOR, install_tool: { hold: true } } },
    async (s) => {
      const canvas = await s.page.locator("#win").evaluate((el) => getComputedStyle(el).backgroundColor);
      const paint = (selector, property) =>
        s.page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);
      await s.page.locator("#go").waitFor();
      await s.page.keyboard.press("Tab");
      await s.page.keyboard.press("Tab");
      const seen = {
        "row focus ring": await paint(".row:focus-within", "outlineColor"),
        "row divider": await paint(".row", "borderBottomColor"),
        "host dot": await paint(".chip i", "backgroundColor"),
        "dimmed row's bar": await paint(".row.dim", "borderLeftColor"),
      };
      await s.page.click("#go");
      await s.waitForCall("install_tool");
      await s.settle("install_tool", { err: "x" });
      await s.waitForCall("install_tool", 2);
      seen["failed progress fill"] = await paint(".row.run .prog i", "backgroundColor");
      seen["progress track edge"] = await paint(".row.run .prog", "borderTopColor");
      seen["disabled button's text"] = await paint(".foot .btn[disabled]", "color");
      await s.settle("install_tool", { ok: null });
      await headingIs(s, "Finished with issues");
      seen["summary ring edge"] = await paint(".ring", "borderTopColor");
      seen["summary ring mark"] = await paint(".ring path", "stroke");
      const vanishing = Object.entries(seen).filter(([, colour]) => contrastRatio(colour, canvas) < 3);
      assert.deepEqual(vanishing, [], `against ${canvas}`);
    });
}

pageTest("the splash's status line is a status region and its bar a named progress bar with the share done, none while unknown", "splash.html",
  { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    const bar = async () => {
      const node = (await axTree(s.page)).find((n) => n.role === "progressbar");
      return [node.name, node.value ?? null];
    };
    assert.equal(await s.page.locator("#status").getAttribute("role"), "status");
    await s.at(200);
    assert.deepEqual(await bar(), ["Updating tools", null]);
    assert.equal(await s.page.locator("#prog").getAttribute("aria-valuemax"), null, "no range while indeterminate");
    await s.emit("splash:progress", { phase: "update", index: 2, total: 3, name: "Tinctor" });
    await s.at(400);
    assert.deepEqual(await bar(), ["Updating tools", 67]);
    await s.emit("splash:progress", { phase: "update", index: 0, total: 3, name: "Morlaix" });
    await s.at(600);
    assert.deepEqual(await bar(), ["Updating tools", 0], "the true share, though the bar shows 4%");
    await s.settle("scan_and_update", { ok: [{}, {}] });
    await s.at(600 + 1200 + 500 + 200);
    assert.deepEqual(await bar(), ["Updating tools", 100]);
  });

pageTest("a contrast theme keeps the splash's status dot and its bar's fill", "splash.html",
  { forcedColors: "active", answers: { scan_and_update: { hold: true } } }, async (s) => {
    await s.page.locator("#status .dot").waitFor();
    await s.emit("splash:progress", { phase: "update", index: 1, total: 2, name: "Tinctor" });
    const [canvas, dot, fill] = await s.page.evaluate(() => [document.body, document.querySelector(".dot"),
      document.querySelector("#prog i")].map((el) => getComputedStyle(el).backgroundColor));
    assert.deepEqual([dot, fill].map((colour) => contrastRatio(colour, canvas) >= 3), [true, true], `${dot}, ${fill} on ${canvas}`);
  });

// The main window is still hidden behind the splash when the check may answer: the page has no
// focus then, and the shell focuses the window at the hand-over.
function startUnfocused() {
  let focused = false;
  Document.prototype.hasFocus = () => focused;
  window.__focusWindow = () => {
    focused = true;
    window.dispatchEvent(new FocusEvent("focus"));
  };
}

pageTest("a banner that appears while the window is hidden is said once the window has the focus", "index.html",
  { initScript: startUnfocused, manifest: { body: { version: "1.0.5" } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    assert.equal(await s.text("#live"), "");
    await s.page.evaluate(() => window.__focusWindow());
    assert.equal(await s.text("#live"), "Penrift Installer 1.0.5 is available.");
  });
