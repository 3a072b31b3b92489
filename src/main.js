"use strict";
// Main window: title bar controls, the four screens, the update banner and the browser preview.

const MANIFEST = "https://penrift.example/installer-latest.json";
const DOWNLOAD_PAGE = "https://penrift.example/installer.php";
const APP_VERSION_FALLBACK = "1.0.2";

// Present only inside the program; in a plain browser the page answers its own commands.
const bridge = window.shell;

const COMING = ["Vantor", "Brevint"];

// Every tile is the same folded-corner square on an 89 grid; only the gradient and the code differ.
const TILE_SHAPE =
  "M9.76 0H51.9Q54.42 0 56.2 1.78L87.22 32.79Q89 34.57 89 37.09V79.24A9.76 9.76 0 0 1 79.24 89" +
  "H9.76A9.76 9.76 0 0 1 0 79.24V9.76A9.76 9.76 0 0 1 9.76 0Z";

function tileSvg(code, from, to) {
  const id = "tile-" + code;
  return (
    `<svg class="t" viewBox="0 0 89 89" aria-hidden="true">` +
    `<defs><linearGradient id="${id}" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>` +
    `<path d="${TILE_SHAPE}" fill="url(#${id})"/>` +
    `<text x="44.5" y="55" text-anchor="middle" fill="#FFFFFF" font-size="29" font-weight="700" ` +
    `letter-spacing="-0.5">${code}</text></svg>`
  );
}

const TILES = Object.freeze({
  Arkwell: tileSvg("ark", "#4C83E4", "#183870"),
  Tinctor: tileSvg("tnc", "#309F7F", "#074835"),
  Morlaix: tileSvg("mlx", "#7268DC", "#2E286B"),
  Vantor: tileSvg("vnt", "#CB5283", "#611B38"),
  Pellam: tileSvg("pel", "#DE6149", "#6C2416"),
  Kestwick: tileSvg("kst", "#2D9AAA", "#06454E"),
  Idrana: tileSvg("idr", "#D17F29", "#643503"),
  Sorvane: tileSvg("srv", "#9A5EBB", "#452258"),
  Brevint: tileSvg("brv", "#759137", "#2F400B"),
});

const DEFAULT_TILE =
  `<svg class="t" viewBox="0 0 96 96" aria-hidden="true">` +
  `<rect width="96" height="96" rx="22" fill="#2A6FCC"/>` +
  `<rect x="26" y="30" width="44" height="7" rx="3.5" fill="#FFFFFF"/>` +
  `<rect x="26" y="44" width="44" height="7" rx="3.5" fill="#FFD84D"/>` +
  `<rect x="26" y="58" width="28" height="7" rx="3.5" fill="#FFFFFF"/></svg>`;

const LOGO =
  `<svg class="logo" viewBox="0 0 96 96" aria-hidden="true">` +
  `<rect width="96" height="96" rx="22" fill="#14171F"/>` +
  `<g transform="translate(20 29.6) scale(1.43)">` +
  `<rect x="0.29" y="0" width="28.44" height="6" rx="3" fill="#FFFFFF"/>` +
  `<rect x="7.68" y="9.855" width="31.49" height="6" rx="3" fill="#388EF0"/>` +
  `<rect x="0" y="19.71" width="21.35" height="6" rx="3" fill="#FFFFFF"/></g></svg>`;

const CHECK_MARK =
  `<svg viewBox="0 0 30 30" width="30" height="30" aria-hidden="true">` +
  `<path d="M7 15.5l5 5L23.5 9.5" fill="none" stroke="#FFFFFF" stroke-width="3" ` +
  `stroke-linecap="round" stroke-linejoin="round"/></svg>`;

// The summary ring's mark when nothing was installed.
const EXCLAMATION_MARK =
  `<svg viewBox="0 0 30 30" width="30" height="30" aria-hidden="true">` +
  `<path d="M15 7.5v9" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>` +
  `<circle cx="15" cy="22" r="1.9" fill="#FFFFFF"/></svg>`;

const SAMPLE_TOOLS = [
  ["Arkwell", "2.0.10", "Illustrator", "ok", "Arkwell 2.0.10.zxp"],
  ["Tinctor", "1.1.0", "Illustrator · InDesign", "upd", "Tinctor 1.1.zxp"],
  ["Morlaix", "3.0.0", "Illustrator · InDesign", "new", "Morlaix 3.0.zxp"],
  ["Pellam", "1.2.0", "InDesign", "new", "Pellam 1.2.0.zxp"],
  ["Kestwick", "1.0.0", "InDesign", "new", "Kestwick 1.0.0.zxp"],
  ["Idrana", "1.3.0", "InDesign · Illustrator", "new", "Idrana 1.3.0.zxp"],
  ["Sorvane", "1.7.0", "InDesign", "new", "Sorvane 1.7.0.zxp"],
].map(([name, version, hosts, status, resource]) => ({
  name,
  bundle_id: "example.penrift." + name.toLowerCase(),
  version,
  hosts,
  status,
  resource,
}));

const PREVIEW_ANSWERS = {
  app_version: () => "1.0.2",
  open_external: () => true,
  detect_hosts: () => ({ illustrator: true, indesign: true }),
  list_tools: () => SAMPLE_TOOLS.map((tool) => ({ ...tool })),
  check_tools: (args) => previewChecks(args),
  remove_tool: (args) => ({ removed: true, folder: "", text: `${previewName(args)} was removed.` }),
  install_tool: () =>
    new Promise((resolve, reject) =>
      setTimeout(() => (Math.random() < 0.9 ? resolve(true) : reject("Adobe installer was blocked")), 700),
    ),
};

const state = {
  TOOLS: [],
  HOSTS: { illustrator: false, indesign: false },
  sel: new Map(),
  cur: "loading",
  results: new Map(),
  failure: null, // rejection text of a start-up command; shows the error view
  update: null, // { version, url } once a newer installer is published
};

const win = document.getElementById("win");
const screen = document.getElementById("screen");
const live = document.getElementById("live");

function invoke(command, args) {
  if (bridge) return bridge.invoke(command, args);
  if (Object.hasOwn(PREVIEW_ANSWERS, command)) return Promise.resolve(args).then(PREVIEW_ANSWERS[command]);
  return Promise.reject("unknown command " + command);
}

function windowOp(op) {
  if (!bridge) return;
  Promise.resolve()
    .then(() => bridge.window[op]())
    .catch(() => {});
}

// Where the maximise control is, for the system's snap layouts over it: again whenever the
// layout may have moved it (a resize, which maximising is too, or another scale). Where the
// native side takes the pointer over the control, it tells when the pointer is on it.
const wmax = document.getElementById("wmax");

function reportMaximizeButton() {
  if (!bridge || typeof bridge.window?.setMaximizeButton !== "function") return;
  const rect = wmax.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return;
  Promise.resolve()
    .then(() => bridge.window.setMaximizeButton(rect))
    .catch(() => {});
}

function watchScale() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
    "change",
    () => {
      reportMaximizeButton();
      watchScale();
    },
    { once: true },
  );
}

function esc(value) {
  return String(value ?? "").replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

// The text a rejection carries, or the fallback when it carries none.
function reason(rejection, fallback) {
  if (rejection === undefined || rejection === null || rejection === "") return fallback;
  return rejection instanceof Error ? rejection.message : String(rejection);
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

function hostsOf(tool) {
  return tool.hosts == null ? "" : String(tool.hosts);
}

function applicable(tool) {
  const { illustrator, indesign } = state.HOSTS;
  if (!illustrator && !indesign) return true;
  const hosts = hostsOf(tool);
  return (hosts.includes("Illustrator") && illustrator) || (hosts.includes("InDesign") && indesign);
}

function tileFor(name) {
  return Object.hasOwn(TILES, name) ? TILES[name] : DEFAULT_TILE;
}

function selectedTools() {
  return state.TOOLS.filter((tool) => state.sel.get(tool.name));
}

function counterText() {
  return `${selectedTools().length} of ${state.TOOLS.length} selected`;
}

// The polite status region outside the screen container: a rebuild never removes it, so a
// screen reader hears each step, in the words the page shows.
function say(text) {
  live.textContent = text;
}

// The main window starts hidden behind the splash, and what a hidden window says is heard by no
// one: such news waits until the window first has the focus.
function sayWhenSeen(text) {
  if (document.hasFocus()) say(text);
  else window.addEventListener("focus", () => say(text), { once: true });
}

// The first screen focuses its heading while the window is still hidden behind the splash, and
// a focus that moved in a hidden window is heard by no one: each time the window becomes active,
// the focused control takes the focus again, so a screen reader starts from it rather than from
// the web view around the page (whose own focus the platform reports as the window activates,
// a moment after the page hears of it).
const REFOCUS_AFTER_ACTIVATION_MS = 150;

function refocusWhenActive() {
  setTimeout(() => {
    const el = document.activeElement;
    if (!el || el === document.body || !document.hasFocus()) return;
    el.blur();
    el.focus({ preventScroll: true });
  }, REFOCUS_AFTER_ACTIVATION_MS);
}

// ---- screens -------------------------------------------------------------------------------

// The heading takes the focus when its screen appears (by script only, it is no tab stop).
function header(title, line) {
  return `<div class="head">${LOGO}<div><h2 id="heading" tabindex="-1">${title}</h2><p>${line}</p></div></div>`;
}

// The scrolling middle, named by the screen's heading. It is a tab stop only while it holds no
// control and its content overflows (fitScrollArea), so the keyboard can scroll it then.
function body(content) {
  return `<div class="body scroll" role="region" aria-labelledby="heading" tabindex="-1">${content}</div>`;
}

function footer(buttons) {
  return (
    `<div class="foot"><div class="cr">${LOGO}<span>Free Penrift tools for Illustrator and InDesign</span></div>` +
    `<div class="acts">${buttons}</div></div>`
  );
}

function chip(label, found) {
  return `<span class="chip${found ? "" : " off"}"><i></i>${label} ${found ? "found" : "not found"}</span>`;
}

function badge(status, id) {
  const [cls, text] = status === "ok" ? ["ok", "Installed"] : status === "upd" ? ["upd", "Update"] : ["new", "New"];
  return `<span class="badge ${cls}" id="${id}">${text}</span>`;
}

// A row ticks its box when clicked anywhere but on its actions. The box is named by the tool,
// its hosts and its status; the actions sit beside it, outside that name, each with its own.
function toolRow(tool) {
  const on = Boolean(state.sel.get(tool.name));
  const fits = applicable(tool);
  const classes = "row" + (on ? " sel" : "") + (fits ? "" : " dim");
  const missing = fits ? "" : ` · <span class="warn">app not found</span>`;
  const id = `r-${encodeURIComponent(tool.name)}-`;
  const wins = otherCopyWins(tool);
  const named = [`${id}n`, `${id}d`, ...(wins ? [`${id}w`] : []), `${id}b`].join(" ");
  return (
    `<div class="${classes}" data-key="${esc(tool.name)}"><input type="checkbox" data-n="${esc(tool.name)}"` +
    ` aria-labelledby="${named}"${on ? " checked" : ""}>` +
    `${tileFor(tool.name)}<div><div class="n" id="${id}n">${esc(tool.name)}</div>` +
    `${toolActions(tool, wins ? `${id}w` : null)}<div class="d" id="${id}d">${esc(hostsOf(tool))}${missing}</div></div>` +
    `${badge(tool.status, `${id}b`)}</div>`
  );
}

function comingRow(name) {
  return (
    `<div class="row dev"><span></span>${tileFor(name)}<div><div class="n">${esc(name)}</div>` +
    `<div class="d">In development · coming soon</div></div><span class="badge dev">Under development</span></div>`
  );
}

function selectScreen() {
  const total = state.TOOLS.length;
  const n = selectedTools().length;
  const all = total > 0 && n === total;
  return (
    header("Install Penrift tools", "Free extensions for Illustrator and InDesign.") +
    body(
      `<div class="apps">${chip("Illustrator", state.HOSTS.illustrator)}` +
        `${chip("InDesign", state.HOSTS.indesign)}</div><div class="tools">` +
        `<div class="toolhead"><label><input type="checkbox" id="all" style="accent-color:var(--w-acc)"` +
        `${all ? " checked" : ""}>Select all</label><span>${counterText()}</span></div>` +
        state.TOOLS.map(toolRow).join("") +
        COMING.map(comingRow).join("") +
        `</div>`,
    ) +
    footer(
      `<button class="btn" id="quit" type="button">Close</button>` +
        `<button class="btn pri" id="go" type="button"${n ? "" : " disabled"}>Install ${n || ""}</button>`,
    )
  );
}

// `value` is what the bar tells assistive technology: none while a tool installs, since the
// 60% fill only shows that something happens.
const RUN_STATES = {
  waiting: { label: "Waiting", said: "Waiting", value: 0, cls: "", bar: "width:0%" },
  working: { label: "Installing…", said: "Installing", value: null, cls: "", bar: "width:60%" },
  held: { label: "Waiting for another installer…", said: "Waiting for another installer", value: 0, cls: "", bar: "width:0%" },
  ok: { label: "✓ Done", said: "Done", value: 100, cls: " ok", bar: "width:100%" },
  err: { label: "Failed", said: "Failed", value: 100, cls: " err", bar: "width:100%;background:var(--w-err)" },
};

function runState(result) {
  if (result === undefined) return RUN_STATES.waiting;
  if (result === "working" || result === "held" || result === "ok") return RUN_STATES[result];
  return RUN_STATES.err;
}

// The row reads as one progress bar named after its tool, "Tinctor, Installing": the visible
// name and state label would only repeat it.
function runRow(tool) {
  const s = runState(state.results.get(tool.name));
  const value = s.value === null ? "" : ` aria-valuenow="${s.value}"`;
  return (
    `<div class="row run">${tileFor(tool.name)}<div><div class="n" aria-hidden="true">${esc(tool.name)}</div>` +
    `<div class="prog" role="progressbar" aria-label="${esc(tool.name)}" aria-valuemin="0" aria-valuemax="100"` +
    `${value} aria-valuetext="${s.said}"><i style="${s.bar}"></i></div></div>` +
    `<span class="state${s.cls}" aria-hidden="true">${s.label}</span></div>`
  );
}

function installScreen() {
  return (
    header("Installing…", "Keep Illustrator and InDesign closed.") +
    body(`<div class="tools">${selectedTools().map(runRow).join("")}</div>`) +
    footer(
      `<button class="btn" type="button" disabled>Close</button>` +
        `<button class="btn pri" type="button" disabled>Installing…</button>`,
    )
  );
}

// What the run came to: the count of tools installed and the failed names in install order.
function tally() {
  let ok = 0;
  const failed = [];
  for (const [name, result] of state.results) {
    if (result === "ok") ok += 1;
    else if (result.startsWith("err")) failed.push(name);
  }
  return { ok, failed };
}

function doneHeading({ failed }) {
  return failed.length ? "Finished with issues" : "All set";
}

function doneScreen() {
  const { ok, failed } = tally();
  const errBox = failed.length
    ? `<div class="err-box" role="alert"><b>${plural(failed.length, "tool")} could not be installed.</b> ` +
      `${failed.map(esc).join(", ")}. Close Illustrator and InDesign, then run the installer again.</div>`
    : "";
  const ring = failed.length ? ` style="background:var(--w-warn)"` : "";
  // With nothing installed there is nothing to restart or open: no check mark, no next steps.
  const outcome = ok
    ? `<div class="ring"${ring}>${CHECK_MARK}</div><h3>Ready to use</h3>` +
      `<p>Restart Illustrator and InDesign, then open them from Window &gt; Extensions.</p>` +
      `<ul class="next"><li>1 · Restart Illustrator and InDesign</li>` +
      `<li>2 · Open <b>Window &gt; Extensions</b></li><li>3 · Pick a Penrift tool</li></ul>` +
      notShowingLink()
    : `<div class="ring"${ring}>${EXCLAMATION_MARK}</div><h3>Nothing was installed</h3>`;
  return (
    header(doneHeading({ failed }), `${plural(ok, "tool")} installed.`) +
    body(`<div class="done">${outcome}${errBox}</div>`) +
    footer(
      `<button class="btn" id="restart" type="button">Install more</button>` +
        `<button class="btn pri" id="finish" type="button">Finish</button>`,
    )
  );
}

function screenMarkup() {
  if (state.failure !== null) {
    return `<div class="msg" tabindex="-1">Could not read the bundled tools.<br>${esc(state.failure)}</div>`;
  }
  if (state.cur === "select") return selectScreen();
  if (state.cur === "install") return installScreen();
  if (state.cur === "done") return doneScreen();
  return `<div class="msg" tabindex="-1">Checking your Adobe apps…</div>`;
}

// Brings the children of `target` to those of `source` (parsed from the new markup): an element
// that stays where it is, of the same kind, is kept and only what changed in it is written, so
// the focus, the scroll position and a screen reader's place live on through a state change.
function morphChildren(target, source) {
  let node = target.firstChild;
  for (const next of [...source.childNodes]) {
    const kept = node && sameKind(node, next) ? node : laterNamesake(node, next);
    if (kept) {
      while (node !== kept) {
        const after = node.nextSibling;
        node.remove();
        node = after;
      }
      morph(kept, next);
      node = kept.nextSibling;
    } else {
      target.insertBefore(next, node);
    }
  }
  while (node) {
    const after = node.nextSibling;
    node.remove();
    node = after;
  }
}

// An element with an id or a key further on that `next` stands for: the elements before it went
// away. Keeping it, unmoved, keeps what refers to it by id (the names of a row's box) pointing
// at it.
function laterNamesake(node, next) {
  if (next.nodeType !== Node.ELEMENT_NODE || !(next.id || next.hasAttribute("data-key"))) return null;
  for (let at = node?.nextSibling; at; at = at.nextSibling) if (sameKind(at, next)) return at;
  return null;
}

function sameKind(a, b) {
  if (a.nodeType !== b.nodeType || a.nodeName !== b.nodeName) return false;
  if (a.nodeType !== Node.ELEMENT_NODE) return true;
  return a.id === b.id && a.getAttribute("data-key") === b.getAttribute("data-key");
}

function morph(node, next) {
  if (node.nodeType !== Node.ELEMENT_NODE) {
    if (node.nodeValue !== next.nodeValue) node.nodeValue = next.nodeValue;
    return;
  }
  // A scroll area's tab stop is fitScrollArea's to decide.
  const kept = (name) => name === "tabindex" && node.classList.contains("scroll");
  for (const { name } of [...node.attributes]) {
    if (!next.hasAttribute(name) && !kept(name)) node.removeAttribute(name);
  }
  for (const { name, value } of [...next.attributes]) {
    if (node.getAttribute(name) !== value && !kept(name)) node.setAttribute(name, value);
  }
  if (node instanceof HTMLInputElement) node.checked = next.hasAttribute("checked");
  morphChildren(node, next);
}

// Where the focus goes when a screen appears: its heading, or the message of a screen without one.
const SCREEN_FOCUS = "#heading, .msg";
// After "Install more": the first tool's row.
const FIRST_ROW = "input[data-n]";

// A new screen takes the focus unless the focus is elsewhere on purpose (in the update banner or
// a dialog).
function focusFollowsScreen() {
  const el = document.activeElement;
  return !el || el === document.body || screen.contains(el);
}

// A scroll area that holds no control can be scrolled from the keyboard only when it takes the
// focus itself; it is a tab stop while its content overflows.
function fitScrollArea(area) {
  if (!area) return;
  const overflows = area.scrollHeight > area.clientHeight;
  area.tabIndex = overflows && !area.querySelector("input, button") ? 0 : -1;
}

function fitScrollAreas() {
  for (const area of win.querySelectorAll(".scroll")) fitScrollArea(area);
}

let renderedScreen = null;

// A new screen replaces the old one once and then takes the focus once; a change within the
// same screen updates the elements that stay. A focused control that went away or was disabled
// hands the focus to the heading, not to the page.
function render(focusOnShow = SCREEN_FOCUS) {
  const shown = state.failure !== null ? "failure" : state.cur;
  const markup = document.createElement("template");
  markup.innerHTML = screenMarkup();
  if (renderedScreen === shown) {
    const had = screen.contains(document.activeElement) ? document.activeElement : null;
    morphChildren(screen, markup.content);
    updateIndeterminate();
    fitScrollAreas();
    if (had && (!had.isConnected || had.disabled)) screen.querySelector("#heading")?.focus({ preventScroll: true });
    return;
  }
  const follow = focusFollowsScreen();
  screen.replaceChildren(markup.content);
  renderedScreen = shown;
  updateIndeterminate();
  fitScrollAreas();
  if (follow) (screen.querySelector(focusOnShow) ?? screen.querySelector(SCREEN_FOCUS))?.focus();
}

function updateIndeterminate() {
  const all = screen.querySelector("#all");
  if (all) all.indeterminate = !all.checked && selectedTools().length > 0;
}

// ---- actions -------------------------------------------------------------------------------

// The page is let paint before each install_tool call, so that the row being installed reads
// "Installing…" however soon the answer comes. A page that is not shown gets no animation
// frames; the timer keeps the run going then.
const PAINT_WAIT_LIMIT_MS = 500;

// The install step the status region said last.
let step = "";

function painted() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, PAINT_WAIT_LIMIT_MS);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

async function runInstall() {
  const queue = selectedTools();
  if (state.cur !== "select" || queue.length === 0) return;
  state.cur = "install";
  state.results = new Map();
  render();
  for (const [index, tool] of queue.entries()) {
    state.results.set(tool.name, "working");
    render();
    // After the paint, so that a failure said just before stays in the status region for a frame.
    await painted();
    step = `Installing ${tool.name}, ${index + 1} of ${queue.length}`;
    say(step);
    try {
      await invoke("install_tool", { resource: tool.resource });
      state.results.set(tool.name, "ok");
    } catch (rejection) {
      state.results.set(tool.name, "err:" + reason(rejection, "failed"));
      say(`${tool.name} could not be installed`);
    }
    render();
  }
  await painted();
  state.cur = "done";
  render();
  const outcome = tally();
  say(`${doneHeading(outcome)}. ${plural(outcome.ok, "tool")} installed.`);
  refreshChecks();
}

// Another Penrift Installer holds the install lock: the row being installed says so while the
// install waits for it, and so does the status region, which says the step again after.
function onWaiting(event) {
  if (state.cur !== "install") return;
  const waiting = Boolean(event && event.payload && event.payload.waiting);
  for (const [name, result] of state.results) {
    if (result === "working" || result === "held") state.results.set(name, waiting ? "held" : "working");
  }
  render();
  say(waiting ? "Waiting for another Penrift Installer to finish" : step);
}

function installMore() {
  state.results = new Map();
  state.cur = "select";
  render(FIRST_ROW);
}

function onChange(event) {
  const box = event.target;
  if (box.id === "all") {
    for (const tool of state.TOOLS) state.sel.set(tool.name, box.checked);
  } else if (box.dataset.n !== undefined) {
    state.sel.set(box.dataset.n, box.checked);
  } else {
    return;
  }
  render();
  say(counterText());
}

const BUTTONS = {
  quit: () => windowOp("close"),
  finish: () => windowOp("close"),
  go: () => runInstall(),
  restart: () => installMore(),
};

function onClick(event) {
  const button = event.target.closest("button[id]");
  if (button && Object.hasOwn(BUTTONS, button.id)) BUTTONS[button.id]();
  const row = event.target.closest(".row[data-key]");
  if (row && !event.target.closest("button, input")) {
    const box = row.querySelector("input[data-n]");
    box.focus();
    box.click();
  }
}

// ---- update notice -------------------------------------------------------------------------

function verPart(part) {
  const n = parseInt(part ?? "", 10);
  return Number.isNaN(n) ? 0 : n;
}

function cmpVer(a, b) {
  const pa = String(a).split(".");
  const pb = String(b).split(".");
  for (let i = 0; i < 3; i += 1) {
    const x = verPart(pa[i]);
    const y = verPart(pb[i]);
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

async function currentVersion() {
  try {
    const version = await invoke("app_version", {});
    return version ? String(version) : APP_VERSION_FALLBACK;
  } catch {
    return APP_VERSION_FALLBACK;
  }
}

// Every failure on the way (offline, refused by the policy, an HTTP error, not JSON) is silent.
async function checkUpdate() {
  try {
    const current = await currentVersion();
    const response = await fetch(MANIFEST + "?t=" + Date.now(), { cache: "no-store" });
    if (!response.ok) return;
    const manifest = await response.json();
    if (!manifest || typeof manifest !== "object") return;
    const version = String(manifest.version || "").replace(/^[vV]/, "");
    if (!version || cmpVer(version, current) <= 0) return;
    state.update = { version, url: manifest.url ? String(manifest.url) : DOWNLOAD_PAGE };
    showUpdateBanner();
  } catch {
    // no update notice
  }
}

function showUpdateBanner() {
  if (!state.update || document.getElementById("ubar")) return;
  const { version, url } = state.update;
  const banner = document.createElement("div");
  banner.id = "ubar";
  banner.className = "ubar";
  banner.innerHTML =
    `<span class="utext">Penrift Installer <b>${esc(version)}</b> is available.</span>` +
    `<button class="btn pri" id="uget" type="button">Download</button>` +
    `<button class="ux" id="ux" type="button" aria-label="Dismiss">✕</button>`;
  sayWhenSeen(`Penrift Installer ${version} is available.`);
  banner.querySelector("#uget").addEventListener("click", () => {
    invoke("open_external", { url }).catch(() => {});
  });
  banner.querySelector("#ux").addEventListener("click", () => {
    const hadFocus = banner.contains(document.activeElement);
    state.update = null;
    banner.remove();
    // Focus moves on to where Tab would have taken it, the screen's first control.
    if (hadFocus) screen.querySelector("button:not(:disabled), input:not(:disabled)")?.focus();
  });
  win.insertBefore(banner, screen);
}

// ---- not showing up? and removing a tool ----------------------------------------------------

// What check_tools last said, by tool name: its copies and findings.
const checks = new Map();

function isInstalled(tool) {
  return tool.status === "ok" || tool.status === "upd";
}

function otherCopyWins(tool) {
  return (checks.get(tool.name)?.findings ?? []).some((f) => f.kind === "other_copy_wins");
}

// Beside an installed tool's hosts: "another copy wins" when it does (with the id the row's box
// is named by), and its two actions, whose names say which tool they are for.
function toolActions(tool, winsId) {
  if (!isInstalled(tool)) return "";
  const wins = winsId ? `<span class="warn" id="${winsId}">another copy wins</span> · ` : "";
  const name = esc(tool.name);
  return (
    `<div class="tact">${wins}<button type="button" class="lnk" data-why="${name}" aria-label="Not showing up? ${name}">` +
    `Not showing up?</button>` +
    `<button type="button" class="lnk" data-remove="${name}" aria-label="Remove ${name}…">Remove…</button></div>`
  );
}

function notShowingLink() {
  return `<div class="why"><button type="button" class="lnk" id="why">Not showing up?</button></div>`;
}

async function refreshChecks() {
  try {
    const answer = await invoke("check_tools", {});
    checks.clear();
    for (const entry of Array.isArray(answer) ? answer : []) checks.set(entry.name, entry);
  } catch {
    return; // the list stays as it was; the findings view asks again and says what failed
  }
  if (state.cur === "select") render();
}

function toolNamed(name) {
  return state.TOOLS.find((tool) => tool.name === name);
}

function onToolHelp(event) {
  const button = event.target.closest("button.lnk");
  if (!button) return;
  if (button.id === "why") showFindings(null, button);
  else if (button.dataset.why !== undefined) showFindings(toolNamed(button.dataset.why), button);
  else if (button.dataset.remove !== undefined) confirmRemove(toolNamed(button.dataset.remove), button);
}

// WebKitGTK sends Shift+Tab with the key "Unidentified" and the code "Tab".
function isTab(event) {
  return event.key === "Tab" || event.code === "Tab";
}

// A dialog over the window: focus moves into it and stays there both ways, Escape closes it
// from wherever the focus is inside, and closing gives the focus back to the control that
// opened it (or, once that is gone, to its tool's row or the row after it). The dialog is
// described by its text; a text that overflows is a scroll area named by its title.
let dialog = null;

function openDialog(title, opener) {
  closeDialog();
  const veil = document.createElement("div");
  veil.className = "veil";
  veil.innerHTML =
    `<div class="dlg" role="dialog" aria-modal="true" aria-labelledby="dlg-t" aria-describedby="dlg-d" tabindex="-1">` +
    `<h2 id="dlg-t">${esc(title)}</h2>` +
    `<div class="dlg-b scroll" role="region" aria-labelledby="dlg-t" aria-live="polite"><div id="dlg-d"></div></div>` +
    `<div class="dlg-f"></div></div>`;
  const tool = opener?.dataset.why ?? opener?.dataset.remove;
  const reopen = { why: opener?.dataset.why, remove: opener?.dataset.remove, id: opener?.id, tool, row: rowIndex(tool) };
  win.appendChild(veil);
  dialog = { veil, reopen };
  const body = veil.querySelector(".dlg-b");
  return {
    show(markup) {
      body.firstElementChild.innerHTML = markup;
      fitScrollArea(body);
    },
    title: (text) => {
      veil.querySelector("#dlg-t").textContent = text;
    },
    buttons(markup) {
      const foot = veil.querySelector(".dlg-f");
      foot.innerHTML = markup;
      // On the button itself: a click that bubbles up must not reach a button put here since.
      foot.querySelector("[data-close]")?.addEventListener("click", closeDialog);
      focusDialog(veil);
      return foot;
    },
  };
}

// The dialog's first button that can be pressed, else the dialog itself.
function focusDialog(veil) {
  (veil.querySelector(".dlg-f .btn:not(:disabled)") ?? veil.querySelector(".dlg")).focus();
}

function rowIndex(name) {
  return name === undefined ? -1 : state.TOOLS.findIndex((tool) => tool.name === name);
}

// The controls Tab stops at, in order: in the dialog while one is open, else in the window.
function tabStops() {
  const root = dialog ? dialog.veil : win;
  return [...root.querySelectorAll("button, input, [tabindex]")].filter(
    (el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0,
  );
}

// Tab and Shift+Tab go round the window's controls, or a dialog's while it is open: past the
// last comes the first again, and the window holds nothing else that could take the focus (the
// title bar's buttons are for the pointer). Escape closes a dialog from wherever the focus is.
function onKey(event) {
  if (dialog && event.key === "Escape") {
    event.preventDefault();
    closeDialog();
    return;
  }
  if (!isTab(event)) return;
  const stops = tabStops();
  if (stops.length === 0) {
    if (dialog) event.preventDefault();
    return;
  }
  const el = document.activeElement;
  const at = stops.indexOf(el);
  const before = (stop) => Boolean(el && el.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING);
  let next = null;
  if (dialog) next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
  else if (event.shiftKey && (at === 0 || (at < 0 && before(stops[0])))) next = stops.length - 1;
  else if (!event.shiftKey && (at === stops.length - 1 || (at < 0 && !before(stops.at(-1))))) next = 0;
  if (next === null) return;
  event.preventDefault();
  stops[next].focus();
}

// Focus that reaches the window behind a dialog (a click on it, say) goes back into the dialog.
function onFocusIn(event) {
  if (dialog && !dialog.veil.contains(event.target)) focusDialog(dialog.veil);
}

function closeDialog() {
  if (!dialog) return;
  const { veil, reopen } = dialog;
  dialog = null;
  veil.remove();
  const selector = reopen.id
    ? `#${reopen.id}`
    : reopen.why !== undefined
      ? `button[data-why="${CSS.escape(reopen.why)}"]`
      : reopen.remove !== undefined
        ? `button[data-remove="${CSS.escape(reopen.remove)}"]`
        : null;
  const boxes = [...screen.querySelectorAll("input[data-n]")];
  const back =
    (selector ? screen.querySelector(selector) : null) ??
    boxes.find((box) => box.dataset.n === reopen.tool) ??
    (reopen.row >= 0 ? (boxes[reopen.row] ?? boxes.at(-1)) : null) ??
    screen.querySelector("button:not(:disabled), input:not(:disabled)");
  back?.focus();
}

function findingsMarkup(entries) {
  if (entries.length === 0) return `<p>No Penrift tool is installed.</p>`;
  return entries
    .map((entry) => {
      const items = (entry.findings ?? [])
        .map((f) => `<li class="${f.blocks ? "blk" : f.kind === "installed_correctly" ? "fine" : "note"}">${esc(f.text)}</li>`)
        .join("");
      return `<section class="fnd"><h3>${esc(entry.name)}</h3><ul>${items}</ul></section>`;
    })
    .join("");
}

async function showFindings(tool, opener) {
  const view = openDialog(tool ? `Not showing up? ${tool.name}` : "Not showing up?", opener);
  view.show(`<p class="dlg-wait">Checking…</p>`);
  view.buttons(`<button class="btn pri" type="button" data-close>Close</button>`);
  try {
    const answer = await invoke("check_tools", tool ? { resource: tool.resource } : {});
    view.show(findingsMarkup(Array.isArray(answer) ? answer : []));
  } catch (rejection) {
    view.show(`<div class="err-box">The check could not run. ${esc(reason(rejection, "error"))}</div>`);
  }
}

function confirmRemove(tool, opener) {
  if (!tool) return;
  const name = esc(tool.name);
  const view = openDialog(`Remove ${tool.name}?`, opener);
  view.show(
    `<p><b>${name}</b> will be removed from your extensions folder. ` +
      `${esc(hostsOf(tool) || "Illustrator and InDesign")} will no longer show it once restarted. ` +
      `You can install it again at any time.</p>`,
  );
  const foot = view.buttons(
    `<button class="btn" type="button" data-close>Cancel</button>` +
      `<button class="btn pri" type="button" data-confirm>Remove ${name}</button>`,
  );
  foot.querySelector("[data-confirm]").addEventListener("click", () => runRemove(tool, view));
}

async function runRemove(tool, view) {
  view.buttons(`<button class="btn pri" type="button" disabled>Removing…</button>`);
  let said, title;
  try {
    const answer = await invoke("remove_tool", { resource: tool.resource });
    said = `<p>${esc(answer?.text ?? `${tool.name} was removed.`)}</p>`;
    title = answer?.removed === false ? `${tool.name} is not installed` : `${tool.name} removed`;
  } catch (rejection) {
    said = `<div class="err-box">${esc(reason(rejection, `${tool.name} could not be removed.`))}</div>`;
    title = `${tool.name} could not be removed`;
  }
  view.title(title);
  view.show(said);
  view.buttons(`<button class="btn pri" type="button" data-close>Close</button>`);
  await relist(tool.name);
}

// After a removal the list reads the folder again: the tool shows as new, and is not ticked.
async function relist(removed) {
  try {
    const tools = await invoke("list_tools", {});
    if (Array.isArray(tools)) state.TOOLS = tools;
  } catch {
    return;
  }
  state.sel.set(removed, false);
  render();
  await refreshChecks();
}

function previewName(args) {
  return SAMPLE_TOOLS.find((tool) => tool.resource === args?.resource)?.name ?? "The tool";
}

function previewChecks(args) {
  const installed = SAMPLE_TOOLS.filter((tool) => isInstalled(tool) && (!args?.resource || tool.resource === args.resource));
  return installed.map((tool) => ({
    name: tool.name,
    bundle_id: tool.bundle_id,
    resource: tool.resource,
    shows: true,
    copies: [],
    findings: [
      { kind: "installed_correctly", blocks: false, text: "Installed correctly. Restart Illustrator, then open Window > Extensions." },
    ],
  }));
}

// ---- start ---------------------------------------------------------------------------------

function applyTheme() {
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  const apply = () => {
    win.dataset.w = query && query.matches ? "dark" : "light";
  };
  apply();
  if (query) query.addEventListener("change", apply);
}

async function boot() {
  render();
  try {
    const hosts = await invoke("detect_hosts", {});
    state.HOSTS = { illustrator: hosts?.illustrator === true, indesign: hosts?.indesign === true };
    const tools = await invoke("list_tools", {});
    state.TOOLS = Array.isArray(tools) ? tools : [];
  } catch (rejection) {
    state.failure = reason(rejection, "error");
    render();
    return;
  }
  for (const tool of state.TOOLS) state.sel.set(tool.name, tool.status !== "ok" && applicable(tool));
  state.cur = "select";
  render();
  checkUpdate();
  refreshChecks();
}

document.getElementById("wmin").addEventListener("click", () => windowOp("minimize"));
document.getElementById("wmax").addEventListener("click", () => windowOp("toggleMaximize"));
document.getElementById("wcls").addEventListener("click", () => windowOp("close"));
screen.addEventListener("change", onChange);
screen.addEventListener("click", onClick);
window.addEventListener("resize", fitScrollAreas);
window.addEventListener("resize", reportMaximizeButton);
window.addEventListener("focus", refocusWhenActive);
if (bridge && typeof bridge.listen === "function") {
  Promise.resolve()
    .then(() => bridge.listen("install:waiting", onWaiting))
    .catch(() => {});
  Promise.resolve()
    .then(() =>
      bridge.listen("window:maximize-hover", ({ payload }) => wmax.classList.toggle("hover", payload === true)),
    )
    .catch(() => {});
}
screen.addEventListener("click", onToolHelp);
document.addEventListener("keydown", onKey);
document.addEventListener("focusin", onFocusIn);
applyTheme();
reportMaximizeButton();
watchScale();
boot();
