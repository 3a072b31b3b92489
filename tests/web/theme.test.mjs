// The main window's theme: the palette in both schemes, following the system live, hover
// states, and transitions off under reduced motion.
import { pageTest, assert, eventually, rgbaOf } from "./harness.mjs";

// The colours a few regions paint with, read from the page.
async function paint(s) {
  return s.page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      theme: document.getElementById("win").dataset.w,
      page: style("#win").backgroundColor,
      text: style("#win").color,
      bar: style("#bar").backgroundColor,
      panel: style(".tools").backgroundColor,
      line: style(".tools").borderTopColor,
      primary: style("#go").backgroundColor,
      onPrimary: style("#go").color,
      banner: document.getElementById("ubar") ? style("#ubar").backgroundColor : null,
      bannerVersion: document.getElementById("ubar") ? style("#ubar b").color : null,
      bannerEdge: document.getElementById("ubar") ? style("#ubar").borderBottomColor : null,
    };
  }).then((p) => Object.fromEntries(Object.entries(p).map(([k, v]) => [k, v && rgbaOf(v)])));
}

const DARK = {
  theme: "dark", page: "rgb(15, 17, 22)", text: "rgb(237, 239, 244)", bar: "rgb(11, 13, 17)",
  panel: "rgb(22, 26, 33)", line: "rgb(38, 44, 55)", primary: "rgb(76, 141, 240)", onPrimary: "rgb(7, 16, 31)",
  banner: "rgba(76, 141, 240, 0.12)", bannerVersion: "rgb(76, 141, 240)", bannerEdge: "rgb(51, 78, 120)",
};
const LIGHT = {
  theme: "light", page: "rgb(245, 246, 249)", text: "rgb(20, 24, 33)", bar: "rgb(236, 238, 243)",
  panel: "rgb(255, 255, 255)", line: "rgb(224, 228, 236)", primary: "rgb(42, 111, 204)", onPrimary: "rgb(255, 255, 255)",
  // The version is the accent darkened by 15% of the text colour, to read 4.5:1 on the banner.
  banner: "rgba(42, 111, 204, 0.07)", bannerVersion: "rgb(39, 98, 178)", bannerEdge: "rgb(160, 187, 225)",
};

for (const [scheme, expected] of [["dark", DARK], ["light", LIGHT]]) {
  pageTest(`a ${scheme} system gets the ${scheme} palette`, "index.html",
    { colorScheme: scheme, manifest: { body: { version: "9.0.0" } } }, async (s) => {
      await s.page.locator("#ubar").waitFor();
      assert.deepEqual(await paint(s), expected);
    });
}

pageTest("switching the system theme recolours the open window at once, banner included", "index.html",
  { reducedMotion: "reduce", manifest: { body: { version: "9.0.0" } } }, async (s) => {
    await s.page.locator("#ubar").waitFor();
    assert.deepEqual(await paint(s), DARK);
    await s.page.emulateMedia({ colorScheme: "light" });
    await eventually(async () => assert.deepEqual(await paint(s), LIGHT));
    await s.page.emulateMedia({ colorScheme: "dark" });
    await eventually(async () => assert.deepEqual(await paint(s), DARK));
  });

pageTest("the markup starts dark before the script sets the theme", "index.html", { colorScheme: "light" }, async (s) => {
  const markup = await s.page.evaluate(async () => (await fetch("index.html")).text());
  assert.match(markup, /<div id="win" class="win" data-w="dark">/);
  assert.equal(await s.page.locator("#win").getAttribute("data-w"), "light");
});

// Pointer states, read with transitions off so the end state shows at once.
pageTest("hover: selected rows keep their colour, coming and install rows show none, primary keeps its accent",
  "index.html", { reducedMotion: "reduce", answers: { install_tool: { hold: true } } }, async (s) => {
    const background = (selector) => s.page.locator(selector).first().evaluate((el) => getComputedStyle(el).backgroundColor);
    const unselected = s.page.locator(".row", { hasText: "Arkwell" });
    await unselected.hover();
    assert.equal(await background(".row:has(input:not(:checked))"), "rgb(28, 33, 42)");
    const selected = s.page.locator(".row.sel").first();
    await selected.hover();
    assert.equal(await background(".row.sel:hover"), "rgba(76, 141, 240, 0.12)");
    await s.page.locator(".row.dev").first().hover();
    assert.equal(await background(".row.dev:hover"), "rgba(0, 0, 0, 0)");
    await s.page.locator("#go").hover();
    assert.deepEqual(await s.page.locator("#go").evaluate((el) => {
      const style = getComputedStyle(el);
      return [style.backgroundColor, style.color, style.filter];
    }), ["rgb(76, 141, 240)", "rgb(7, 16, 31)", "brightness(1.08)"]);
    await s.page.locator("#wcls").hover();
    assert.deepEqual(await s.page.locator("#wcls").evaluate((el) =>
      [getComputedStyle(el).backgroundColor, getComputedStyle(el).color]), ["rgb(196, 43, 28)", "rgb(255, 255, 255)"]);

    await s.page.click("#go");
    await s.waitForCall("install_tool");
    await s.page.locator(".row.run").first().hover();
    assert.equal(await background(".row.run:hover"), "rgba(0, 0, 0, 0)");
    assert.equal(await s.page.locator(".foot .btn").first().evaluate((el) => getComputedStyle(el).opacity), "0.4");
  });

// [element, transition with motion allowed]
const TRANSITIONS = [
  [".row", "background-color 0.15s"],
  ["#go", "background-color 0.18s, border-color 0.18s, filter 0.18s"],
  ["#wmin", "background-color 0.15s, color 0.15s"],
  ["#ux", "background-color 0.15s, color 0.15s"],
];

for (const motion of ["no-preference", "reduce"]) {
  pageTest(`transitions with prefers-reduced-motion: ${motion}`, "index.html",
    { reducedMotion: motion, manifest: { body: { version: "9.0.0" } } }, async (s) => {
      await s.page.locator("#ubar").waitFor();
      for (const [selector, transition] of TRANSITIONS) {
        const actual = await s.page.locator(selector).first().evaluate((el) => {
          const style = getComputedStyle(el);
          const names = style.transitionProperty.split(", ");
          const times = style.transitionDuration.split(", ");
          return names.map((name, i) => `${name} ${times[i]}`).join(", ");
        });
        const expected = motion === "reduce" ? "none 0s" : transition;
        assert.equal(actual, expected, selector);
      }
    });
}

pageTest("the look's metrics: title bar, rows, buttons, chips", "index.html", { manifest: { body: { version: "9.0.0" } } },
  async (s) => {
    await s.page.locator("#ubar").waitFor();
    const box = (selector) => s.page.locator(selector).first().boundingBox();
    assert.equal((await box("#bar")).height, 38);
    assert.deepEqual([(await box("#wcls")).width, (await box("#wcls")).height], [46, 38]);
    assert.deepEqual([(await box("#bar .logo")).width, (await box("#bar .logo")).height], [17, 17]);
    assert.deepEqual([(await box(".head .logo")).width, (await box(".head .logo")).height], [42, 42]);
    assert.deepEqual([(await box(".cr .logo")).width, (await box(".cr .logo")).height], [18, 18]);
    assert.ok((await box("#go")).height >= 34);
    const font = await s.page.evaluate(() => {
      const style = getComputedStyle(document.body);
      return [style.fontSize, style.lineHeight, style.fontFamily, style.userSelect];
    });
    assert.deepEqual(font, ["13px", "19.5px", '"Segoe UI", system-ui, sans-serif', "none"]);
    const scrolling = await s.page.evaluate(() =>
      [getComputedStyle(document.documentElement).overflow, getComputedStyle(document.querySelector(".body")).overflowY]);
    assert.deepEqual(scrolling, ["hidden", "auto"]);
  });
