// What assistive technology gets from a page: axe-core's WCAG 2.1 A and AA rules run in the page,
// and Chromium's own accessibility tree read over the DevTools protocol.
import fs from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const WCAG21_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

// The rows the default look dims by transparency; only the contrast mode promises their contrast.
export const DIMMED_ROWS = [".row.dim", ".row.dev"];

async function axeRun(page, context, rules) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(
    async ([ctx, tags, ruleSettings]) => {
      const result = await window.axe.run(ctx ?? document, { runOnly: { type: "tag", values: tags }, rules: ruleSettings });
      return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id} at ${n.target.join(" ")}: ${n.failureSummary}`));
    },
    [context, WCAG21_AA, rules],
  );
}

// Every WCAG 2.1 A/AA violation on the page, as readable lines; `contrastExcept` lists selectors
// whose text contrast is not asked for.
export async function axeViolations(page, { contrastExcept = [] } = {}) {
  if (contrastExcept.length === 0) return axeRun(page, null, {});
  const others = await axeRun(page, null, { "color-contrast": { enabled: false } });
  const contrast = await axeRun(page, { exclude: contrastExcept.map((sel) => [sel]) }, {});
  return [...others, ...contrast.filter((line) => line.startsWith("color-contrast"))];
}

// The page's accessibility tree as Chromium builds it: the nodes that are not ignored, each as
// { role, name, description, value, props } with its properties by name.
export async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    return nodes
      .filter((n) => !n.ignored)
      .map((n) => ({
        role: n.role?.value,
        name: n.name?.value ?? "",
        description: n.description?.value ?? "",
        value: n.value?.value,
        props: Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value.value])),
      }));
  } finally {
    await cdp.detach();
  }
}

// Contrast ratio of two colours given as "rgb(r, g, b)" (WCAG's relative luminance).
export function contrastRatio(a, b) {
  const luminance = (text) => {
    const [r, g, b] = text.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The focused node of the tree (the deepest: the page's root counts as focused too), or null.
export async function focusedNode(page) {
  return (await axTree(page)).filter((n) => n.props.focused).at(-1) ?? null;
}
