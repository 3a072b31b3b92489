// The update notice: version comparison, the manifest request, the banner and its buttons, and
// every failure staying silent.
import { pageTest, assert, eventually, MANIFEST, DOWNLOAD_PAGE } from "./harness.mjs";

const settleTime = () => new Promise((resolve) => setTimeout(resolve, 250));

// [a, b, cmpVer(a, b)]
const CMP_VER = [
  ["1.0.5", "1.0.4", 1],
  ["1.0.4", "1.0.4", 0],
  ["1.0.4", "1.0.5", -1],
  ["1.0.10", "1.0.9", 1],
  ["1.1", "1.0.9", 1],
  ["1.0.4.1", "1.0.4", 0],
  ["1.0.4.9", "1.0.4.1", 0],
  ["2.0.0-beta", "1.9.9", 1],
  [" 2.0.0", "1.9.9", 1],
  ["+1.0.1", "1.0.0", 1],
  ["-1.0.0", "0.0.0", -1],
  ["x.1.0", "0.1.0", 0],
  ["", "0.0.0", 0],
  ["1..2", "1.0.2", 0],
  ["10", "9.9.9", 1],
];

pageTest("cmpVer compares the first three parts as numbers", "index.html", {}, async (s) => {
  const results = await s.page.evaluate((cases) => cases.map(([a, b]) => cmpVer(a, b)), CMP_VER);
  assert.deepEqual(results.map((r, i) => [...CMP_VER[i].slice(0, 2), r]), CMP_VER);
});

pageTest("the page's own addresses and fallback version", "index.html", {}, async (s) => {
  assert.deepEqual(await s.page.evaluate(() => [MANIFEST, DOWNLOAD_PAGE, APP_VERSION_FALLBACK]),
    [MANIFEST, DOWNLOAD_PAGE, "1.0.2"]);
});

// [what the case is, manifest served, app_version rule, banner version or null]
const CHECKS = [
  ["v prefix", { body: { version: "v1.0.5" } }, { ok: "1.0.4" }, "1.0.5"],
  ["V prefix", { body: { version: "V1.0.5", url: "" } }, { ok: "1.0.4" }, "1.0.5"],
  ["same version", { body: { version: "1.0.4" } }, { ok: "1.0.4" }, null],
  ["older version", { body: { version: "1.0.3" } }, { ok: "1.0.4" }, null],
  ["numeric, not text, order", { body: { version: "1.0.10" } }, { ok: "1.0.9" }, "1.0.10"],
  ["fallback when app_version is rejected", { body: { version: "1.0.3" } }, { err: "x" }, "1.0.3"],
  ["fallback when app_version is empty", { body: { version: "1.0.3" } }, { ok: "" }, "1.0.3"],
  ["fallback is the floor", { body: { version: "1.0.2" } }, { errNone: true }, null],
  ["a number as version", { body: { version: 2 } }, { ok: "1.0.4" }, "2"],
  ["version missing", { body: { url: `${DOWNLOAD_PAGE}?x` } }, { ok: "1.0.4" }, null],
  ["version null", { body: { version: null } }, { ok: "1.0.4" }, null],
  ["version zero", { body: { version: 0 } }, { ok: "0" }, null],
  ["version false", { body: { version: false } }, { ok: "0" }, null],
  ["version only a v", { body: { version: "v" } }, { ok: "0" }, null],
  ["not JSON", { body: "<html>maintenance</html>", type: "text/html" }, { ok: "1.0.4" }, null],
  ["a JSON string", { body: JSON.stringify("9.9.9") }, { ok: "1.0.4" }, null],
  ["JSON null", { body: "null" }, { ok: "1.0.4" }, null],
  ["HTTP 404", { status: 404, body: { version: "9.9.9" } }, { ok: "1.0.4" }, null],
  ["HTTP 500", { status: 500, body: { version: "9.9.9" } }, { ok: "1.0.4" }, null],
  ["HTTP 304", { status: 304, body: "" }, { ok: "1.0.4" }, null],
  ["offline", { abort: true }, { ok: "1.0.4" }, null],
];

for (const [name, manifest, appVersion, shown] of CHECKS) {
  pageTest(`update check: ${name} → ${shown ? `banner for ${shown}` : "no banner, no message"}`, "index.html",
    { manifest, answers: { app_version: appVersion } }, async (s) => {
      await eventually(() => assert.equal(s.manifestRequests.length, 1));
      if (shown) {
        await eventually(async () => assert.equal(await s.text("#ubar"), `Penrift Installer ${shown} is available.\nDownload\n✕`));
        assert.equal(await s.text("#ubar b"), shown);
      } else {
        await settleTime();
        assert.equal(await s.page.locator("#ubar").count(), 0);
        assert.equal(await s.page.locator(".msg").count(), 0);
        assert.equal(await s.text(".head h2"), "Install Penrift tools");
      }
    });
}

pageTest("the manifest is asked once, fresh, with ?t= the time in milliseconds and caching off", "index.html",
  { initScript: () => {
    // Observe what the page asks fetch for, and pass it on untouched.
    const fetch = window.fetch.bind(window);
    window.__fetches = [];
    window.fetch = (url, init) => { window.__fetches.push([String(url), init?.cache]); return fetch(url, init); };
  } },
  async (s) => {
    await eventually(() => assert.equal(s.manifestRequests.length, 1));
    const [{ url }] = s.manifestRequests;
    const t = Number(url.slice(`${MANIFEST}?t=`.length));
    assert.ok(url.startsWith(`${MANIFEST}?t=`) && Math.abs(t - Date.now()) < 60_000, url);
    assert.deepEqual(await s.page.evaluate(() => window.__fetches), [[url, "no-store"]]);
  });

// [manifest url, the address Download opens]
const DOWNLOADS = [
  [undefined, DOWNLOAD_PAGE],
  ["", DOWNLOAD_PAGE],
  ["https://penrift.example/files/PenriftInstaller-1.0.5.exe", "https://penrift.example/files/PenriftInstaller-1.0.5.exe"],
];

for (const [url, opened] of DOWNLOADS) {
  pageTest(`Download with manifest url ${JSON.stringify(url)} opens ${opened}`, "index.html",
    { manifest: { body: { version: "1.0.5", url } } }, async (s) => {
      await s.page.click("#uget");
      await s.waitForCall("open_external");
      assert.deepEqual((await s.invoked("open_external")).map((c) => c.args), [{ url: opened }]);
      assert.equal(await s.page.locator("#ubar").count(), 1);
    });
}

pageTest("Download of an address the program refuses changes nothing and shows nothing", "index.html",
  { manifest: { body: { version: "1.0.5", url: "https://elsewhere.example/x.exe" } },
    answers: { open_external: { err: "blocked url" } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    const before = await s.page.locator("#win").innerHTML();
    await s.page.click("#uget");
    await s.waitForCall("open_external");
    await settleTime();
    assert.deepEqual((await s.invoked("open_external")).map((c) => c.args), [{ url: "https://elsewhere.example/x.exe" }]);
    assert.equal(await s.page.locator("#win").innerHTML(), before);
  });

pageTest("a version text with markup is shown literally", "index.html",
  { manifest: { body: { version: `9.0.0<img src=x onerror="alert(1)">&amp;` } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    assert.equal(await s.text("#ubar b"), `9.0.0<img src=x onerror="alert(1)">&amp;`);
    assert.equal(await s.page.locator("#ubar img").count(), 0);
  });

pageTest("the banner sits under the title bar, survives every screen, and Dismiss removes it for good",
  "index.html", { manifest: { body: { version: "1.0.5" } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    const place = await s.page.evaluate(() => {
      const banner = document.getElementById("ubar");
      return [banner.previousElementSibling.id, banner.nextElementSibling.id, banner.parentElement.id];
    });
    assert.deepEqual(place, ["bar", "screen", "win"]);
    assert.equal(await s.page.locator("#ux").getAttribute("aria-label"), "Dismiss");
    assert.equal(await s.text("#ux"), "✕");

    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.equal(await s.page.locator("#ubar").count(), 1);
    await s.page.click("#restart");
    assert.equal(await s.page.locator("#ubar").count(), 1);
    await settleTime();
    assert.equal(s.manifestRequests.length, 1, "no second check after Install more");
    assert.equal((await s.invoked("app_version")).length, 1);

    await s.page.click("#ux");
    assert.equal(await s.page.locator("#ubar").count(), 0);
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    await s.page.click("#restart");
    assert.equal(await s.page.locator("#ubar").count(), 0);
  });

pageTest("the check does not hold up the selection screen", "index.html",
  { answers: { app_version: { hold: true } } }, async (s) => {
    await s.waitForCall("app_version");
    assert.equal(await s.text(".head h2"), "Install Penrift tools");
    await s.page.click("#go");
    await eventually(async () => assert.equal(await s.text(".head h2"), "All set"));
    assert.equal(s.manifestRequests.length, 0);
  });
