// Pictures of every screen in both themes, the banner and three moments of the splash, a small
// window, more contrast and contrast themes, written to build/screenshots/web/ for a person to
// look at. A step of the page layer, not a test:
//   node tests/web/screenshots.mjs
import { openPage, assert, eventually, tool, TOOLS } from "./harness.mjs";

// One picture run on a fresh page.
async function shoot(name, file, options, body) {
  const session = await openPage(file, options);
  try {
    await body(session);
  } catch (error) {
    throw new Error(`${name}: ${error.message}`);
  } finally {
    await session.close();
  }
}

const RUN_TOOLS = [...TOOLS, tool("Kestwick", "InDesign"), tool("Zephyr", "Illustrator")];

for (const theme of ["dark", "light"]) {
  await shoot(`screenshots of the four screens, ${theme}`, "index.html",
    { colorScheme: theme, answers: { detect_hosts: { hold: true }, list_tools: { ok: RUN_TOOLS }, install_tool: { hold: true } } },
    async (s) => {
      await s.waitForCall("detect_hosts");
      await s.screenshot(`loading-${theme}`);
      await s.settle("detect_hosts", { ok: { illustrator: true, indesign: false } });
      await s.page.locator("#go").waitFor();
      await s.screenshot(`select-${theme}`);

      await s.page.locator(".row", { hasText: "Kestwick" }).click();
      await s.page.click("#go");
      await s.waitForCall("install_tool");
      await s.settle("install_tool", { ok: null });
      await s.waitForCall("install_tool", 2);
      await s.settle("install_tool", { err: "Adobe installer was blocked" });
      await s.waitForCall("install_tool", 3);
      await s.screenshot(`install-${theme}`);

      await s.settle("install_tool", { ok: null });
      await s.waitForCall("install_tool", 4);
      await s.settle("install_tool", { ok: null });
      await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
      await s.screenshot(`done-${theme}`);
    });

  await shoot(`screenshot of the update banner over the selection, ${theme}`, "index.html",
    { colorScheme: theme, manifest: { body: { version: "1.0.5" } } }, async (s) => {
      await s.page.locator("#ubar").waitFor();
      await s.page.locator(".row", { hasText: "Morlaix" }).hover();
      await s.screenshot(`banner-${theme}`);
    });
}

await shoot("screenshot of keyboard focus in a 680 px window at scale 2", "index.html",
  { viewport: { width: 680, height: 560 }, scale: 2, manifest: { body: { version: "1.0.5" } },
    answers: { list_tools: { ok: RUN_TOOLS } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    for (let i = 0; i < 4; i += 1) await s.page.keyboard.press("Tab");
    await s.screenshot("select-narrow-focus@2x");
  });

// The selection (with the banner and a dimmed row), a run with a failure, and its summary, in a
// look of the caller's choosing: a 680 × 440 window, more contrast, a contrast theme.
async function shootFlow(prefix, options) {
  await shoot(`screenshots of ${prefix}`, "index.html",
    { manifest: { body: { version: "1.0.5" } }, ...options,
      answers: { detect_hosts: { ok: { illustrator: true, indesign: false } }, list_tools: { ok: RUN_TOOLS },
        install_tool: { hold: true } } },
    async (s) => {
      await s.page.locator("#ubar").waitFor();
      await s.page.keyboard.press("Tab");
      await s.page.keyboard.press("Tab");
      await s.screenshot(`${prefix}-select`);
      await s.page.click("#go");
      await s.waitForCall("install_tool");
      await s.settle("install_tool", { err: "Adobe installer was blocked" });
      await s.waitForCall("install_tool", 2);
      await s.screenshot(`${prefix}-install`);
      await s.settle("install_tool", { ok: null });
      await s.waitForCall("install_tool", 3);
      await s.settle("install_tool", { ok: null });
      await eventually(async () => assert.equal(await s.text(".head h2"), "Finished with issues"));
      await s.screenshot(`${prefix}-done`);
    });
}

await shootFlow("small-680x440", { viewport: { width: 680, height: 440 } });
for (const theme of ["dark", "light"]) {
  await shootFlow(`more-contrast-${theme}`, { colorScheme: theme, contrast: "more" });
  await shootFlow(`forced-colors-${theme}`, { colorScheme: theme, forcedColors: "active" });
}

await shoot("screenshot of the splash in a contrast theme", "splash.html",
  { clock: true, forcedColors: "active", answers: { scan_and_update: { hold: true } } }, async (s) => {
    await s.emit("splash:progress", { phase: "update", index: 2, total: 3, name: "Tinctor" });
    await s.at(900);
    await s.screenshot("forced-colors-splash-updating");
  });

await shoot("screenshots of the splash: start, updating, finished", "splash.html",
  { clock: true, answers: { scan_and_update: { hold: true } } }, async (s) => {
    await s.at(200);
    await s.screenshot("splash-start");
    await s.emit("splash:progress", { phase: "update", index: 2, total: 3, name: "Tinctor" });
    await s.at(900);
    await s.screenshot("splash-updating");
    await s.settle("scan_and_update", { ok: [{}, {}] });
    await s.at(1200 + 500 + 400);
    await s.screenshot("splash-finished");
  });

// The harness closes its browser when a test run ends; this is no test run.
process.exit(0);
