// Opens one of the pages in Debian's Chromium, served under the program's policy, with the fake
// bridge and a routed maker's site, and fails a test on any page error or policy violation.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startServer, SITE } from "./server.mjs";
import { installFakeShell } from "./fake-shell.mjs";

export { SITE };
export const MANIFEST = `${SITE}/installer-latest.json`;
export const DOWNLOAD_PAGE = `${SITE}/installer.php`;
export const SCREENSHOTS = fileURLToPath(new URL("../../build/screenshots/web/", import.meta.url));

// The moment a page with a fake clock loads (2030-01-01); timelines are measured from it.
const CLOCK_START = Date.UTC(2030, 0, 1);

export function tool(name, hosts, status = "new") {
  return {
    name,
    bundle_id: `example.penrift.${String(name).toLowerCase().replace(/[^a-z]/g, "")}`,
    version: "1.0.0",
    hosts,
    status,
    resource: `${name} 1.0.0.zxp`,
  };
}

export const TOOLS = [
  tool("Arkwell", "Illustrator", "ok"),
  tool("Tinctor", "Illustrator · InDesign", "upd"),
  tool("Morlaix", "Illustrator · InDesign"),
  tool("Pellam", "InDesign"),
];

const MAIN_ANSWERS = {
  detect_hosts: { ok: { illustrator: true, indesign: true } },
  list_tools: { ok: TOOLS },
  install_tool: { ok: null },
  app_version: { ok: "1.0.4" },
  open_external: { ok: null },
};

const SPLASH_ANSWERS = {
  scan_and_update: { ok: [] },
  finish_splash: { ok: null },
};

let shared = null;

async function browserAndServer() {
  shared ??= (async () => {
    const [browser, server] = await Promise.all([
      chromium.launch({ executablePath: "/usr/bin/chromium", chromiumSandbox: false }),
      startServer(),
    ]);
    return { browser, server };
  })();
  return shared;
}

after(async () => {
  if (!shared) return;
  const { browser, server } = await shared;
  await Promise.all([browser.close(), server.stop()]);
});

// Retries an assertion until it holds (the page answers on its own schedule), then returns.
export async function eventually(check, timeout = 3000) {
  const until = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
}

// Computed colours from color-mix() read "color(srgb r g b / a)"; this writes every colour in a
// text as rgb()/rgba() with 0–255 channels so tests can compare them with the palette.
export function rgbaOf(text) {
  return text.replace(/color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)(?: \/ ([\d.]+))?\)/g, (_, r, g, b, a) => {
    const channels = [r, g, b].map((v) => Math.round(Number(v) * 255)).join(", ");
    return a === undefined ? `rgb(${channels})` : `rgba(${channels}, ${Number(a)})`;
  });
}

function manifestAnswer(served) {
  return async (route) => {
    const headers = { "access-control-allow-origin": "*" };
    if (served.abort) return route.abort("internetdisconnected");
    const body = typeof served.body === "string" ? served.body : JSON.stringify(served.body);
    return route.fulfill({ status: served.status ?? 200, headers, contentType: served.type ?? "application/json", body });
  };
}

/**
 * options:
 *   answers      rules per command, merged over the page's defaults (see fake-shell.mjs)
 *   noShell      open the page as a plain browser would (no bridge)
 *   noListen     a bridge without event listening
 *   manifest     { body, status, type, abort } served for the update manifest
 *   viewport     { width, height }; scale: device scale factor
 *   colorScheme  "dark" (default) or "light"; reducedMotion: "reduce" or "no-preference"
 *   contrast     "more" or "no-preference" (default); forcedColors: "active" or "none" (default)
 *   clock        true: a paused fake clock; session.at(ms) moves it to ms after load
 *   initScript   extra function run before the page's script
 *   allowErrors  regular expressions of page errors the test causes on purpose
 */
export async function openPage(file, options = {}) {
  const { browser, server } = await browserAndServer();
  const splash = file === "splash.html";
  const context = await browser.newContext({
    viewport: options.viewport ?? (splash ? { width: 460, height: 300 } : { width: 760, height: 640 }),
    deviceScaleFactor: options.scale ?? 1,
    colorScheme: options.colorScheme ?? "dark",
    reducedMotion: options.reducedMotion ?? "no-preference",
    contrast: options.contrast ?? "no-preference",
    forcedColors: options.forcedColors ?? "none",
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    // A refused request of a test's own making (HTTP error, offline) logs this line; the
    // update check is meant to stay silent about it, which the tests check themselves.
    if (message.type() === "error" && !/^Failed to load resource/.test(message.text())) {
      problems.push(`console error: ${message.text()}`);
    }
  });

  const manifestRequests = [];
  const manifest = manifestAnswer(options.manifest ?? { body: { version: "1.0.0" } });
  await page.route(
    (url) => url.origin === SITE,
    (route) => {
      const url = route.request().url();
      if (!url.startsWith(`${MANIFEST}?`)) return route.fulfill({ status: 404, body: "" });
      manifestRequests.push({ url, at: Date.now() });
      return manifest(route);
    },
  );

  const answers = { ...(splash ? SPLASH_ANSWERS : MAIN_ANSWERS), ...options.answers };
  await page.addInitScript(installFakeShell, { answers, noShell: options.noShell, noListen: options.noListen });
  if (options.initScript) await page.addInitScript(options.initScript);

  let now = 0;
  if (options.clock) {
    await page.clock.install({ time: CLOCK_START - 1000 });
    await page.clock.pauseAt(CLOCK_START);
  }
  await page.goto(server.base + file);

  const session = {
    page,
    manifestRequests,
    calls: () => page.evaluate(() => window.__fake.calls),
    invoked: async (cmd) => (await session.calls()).filter((c) => c.kind === "invoke" && c.cmd === cmd),
    windowOps: async () => (await session.calls()).filter((c) => c.kind === "window").map((c) => c.op),
    settle: (cmd, rule) => page.evaluate(([c, r]) => window.__fake.settle(c, r), [cmd, rule]),
    emit: (...args) => page.evaluate((a) => window.__fake.emit(...a), args),
    text: (selector) => page.locator(selector).innerText(),
    texts: (selector) => page.locator(selector).allInnerTexts(),
    waitForCall: (cmd, count = 1) =>
      eventually(async () => assert.ok((await session.invoked(cmd)).length >= count, `${cmd} called ${count}×`)),
    // Moves the fake clock to ms after load, firing every timer due on the way.
    at: async (ms) => {
      assert.ok(ms >= now, `clock moves forward only (${now} → ${ms})`);
      await page.clock.runFor(ms - now);
      now = ms;
    },
    elapsedSinceLoad: (at) => at - CLOCK_START,
    async assertClean() {
      const violations = await page.evaluate(() => window.__fake.violations);
      const allowed = options.allowErrors ?? [];
      const unexpected = problems.filter((p) => !allowed.some((re) => re.test(p)));
      assert.deepEqual([...unexpected, ...violations.map((v) => `policy violation: ${v}`)], []);
    },
    async screenshot(name) {
      await fs.mkdir(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: `${SCREENSHOTS}${name}.png`, animations: "disabled" });
    },
    close: () => context.close(),
  };
  return session;
}

// One test on a fresh page; it fails on any page error or policy violation the test did not expect.
export function pageTest(name, file, options, body) {
  test(name, async () => {
    const session = await openPage(file, options);
    try {
      await body(session);
      await session.assertClean();
    } finally {
      await session.close();
    }
  });
}

export { assert };
