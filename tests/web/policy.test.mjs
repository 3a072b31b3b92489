// The pages run under the program's content security policy: the maker's site is reachable,
// anything else the policy forbids is refused, and the pages' own inline style attributes and
// the splash's style block still apply.
import { pageTest, openPage, assert, eventually, SITE } from "./harness.mjs";
import { test } from "node:test";

test("the served policy admits the maker's site and refuses other hosts and inline script", async () => {
  const s = await openPage("index.html");
  try {
    await eventually(() => assert.equal(s.manifestRequests.length, 1));
    // The other host would answer, so only the policy can refuse the request.
    await s.page.route("https://elsewhere.example/**", (route) =>
      route.fulfill({ headers: { "access-control-allow-origin": "*" }, body: "{}" }));
    const outcome = await s.page.evaluate(async (site) => {
      const reach = (url) => fetch(url).then(() => "reached", () => "refused");
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
      return {
        site: await reach(`${site}/installer-latest.json?t=1`),
        other: await reach("https://elsewhere.example/installer-latest.json"),
        inline: window.inlineRan === true ? "ran" : "refused",
      };
    }, SITE);
    assert.deepEqual(outcome, {
      site: "reached",
      other: "refused",
      inline: "refused",
    });
    const violated = () => s.page.evaluate(() => window.__fake.violations.map((v) => v.split(" ")[0]).sort());
    await eventually(async () => assert.deepEqual(await violated(), ["connect-src", "script-src-elem"]));
  } finally {
    await s.close();
  }
});

pageTest("inline style attributes the main page writes take effect", "index.html",
  { answers: { install_tool: { hold: true } } }, async (s) => {
    const accent = await s.page.locator("#all").evaluate((el) => getComputedStyle(el).accentColor);
    assert.equal(accent, "rgb(76, 141, 240)");
    await s.page.click("#go");
    await s.waitForCall("install_tool");
    const [working] = await s.page.locator(".prog i").evaluateAll((els) =>
      els.map((el) => el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width));
    assert.ok(Math.abs(working - 0.6) < 0.01, `working bar at ${working}`);
  });

pageTest("the splash's inline style block applies", "splash.html", {}, async (s) => {
  const look = await s.page.locator("#card").evaluate((el) => {
    const style = getComputedStyle(el);
    return { image: style.backgroundImage, position: style.position, drag: el.dataset.dragRegion };
  });
  assert.match(look.image, /^radial-gradient\(/);
  assert.equal(look.position, "fixed");
  assert.equal(look.drag, "");
});
