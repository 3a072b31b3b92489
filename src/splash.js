"use strict";
// Splash: runs the start-up update pass, shows its progress, then hands over to the main window.

const MIN_ON_SCREEN_MS = 1200;
const FINISH_TO_HANDOVER_MS = 650;
const SAFETY_NET_MS = 2500;
const STATUS_FADE_MS = 150;

const bridge = window.shell;
const canInvoke = Boolean(bridge) && typeof bridge.invoke === "function";

function handOver() {
  if (!canInvoke) return;
  Promise.resolve()
    .then(() => bridge.invoke("finish_splash"))
    .catch(() => {});
}

// Whatever breaks on this page, the user must still get the main window.
function armSafetyNet() {
  setTimeout(handOver, SAFETY_NET_MS);
}
window.addEventListener("error", armSafetyNet);
window.addEventListener("unhandledrejection", armSafetyNet);

const card = document.getElementById("card");
const statusLine = document.getElementById("status");
const prog = document.getElementById("prog");
const fill = prog.firstElementChild;

const DOT = `<i class="dot"></i>`;
const CHECK = `<span class="ck">✓</span>&nbsp;`;
const WARNING = `<span class="wn">!</span>&nbsp;`;

function esc(value) {
  return String(value ?? "").replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

let pendingStatus = 0;
let progressLine = ""; // the line the pass's progress last asked for
let waiting = false; // another installer holds the install lock meanwhile
let passEnded = false;

function set(html) {
  statusLine.style.opacity = "0";
  clearTimeout(pendingStatus);
  pendingStatus = setTimeout(() => {
    statusLine.innerHTML = html;
    statusLine.style.opacity = "1";
  }, STATUS_FADE_MS);
}

// The bar never looks empty (4% at least), but it tells assistive technology the true share.
// While indeterminate it has no value and no range, which some engines would read as full.
function determinate(percent) {
  prog.classList.remove("indet");
  fill.style.width = Math.min(100, Math.max(4, percent)) + "%";
  prog.setAttribute("aria-valuemin", "0");
  prog.setAttribute("aria-valuemax", "100");
  prog.setAttribute("aria-valuenow", String(Math.min(100, Math.max(0, percent))));
}

// While another installer holds the lock, the line says so; the pass's own line comes back after.
function showProgress(html) {
  progressLine = html;
  if (!waiting) set(html);
}

function onWaiting(event) {
  if (passEnded) return;
  waiting = Boolean(event && event.payload && event.payload.waiting);
  set(waiting ? DOT + "Waiting for another Penrift Installer to finish…" : progressLine);
}

function onProgress(event) {
  const payload = (event && event.payload) || {};
  if (payload.phase === "scan") {
    showProgress(DOT + "Checking installed tools…");
  } else if (payload.phase === "update") {
    showProgress(DOT + "Updating <b>" + esc(payload.name) + "</b>…");
    const total = Number(payload.total);
    if (total) determinate(Math.round(((Number(payload.index) || 0) / total) * 100));
  }
}

function finalStatus(n) {
  if (n > 0) return `${CHECK}Updated <b>${n}</b> ${n === 1 ? "tool" : "tools"} — ready`;
  return `${CHECK}All tools up to date`;
}

// `status` is the final line: after a pass that stopped at a failure it is no success.
function finish(status) {
  card.classList.remove("scanning", "working");
  prog.classList.remove("indet");
  prog.classList.add("full");
  determinate(100);
  set(status);
  setTimeout(handOver, FINISH_TO_HANDOVER_MS);
}

function go() {
  const start = performance.now();
  if (!canInvoke) {
    setTimeout(() => finish(finalStatus(0)), MIN_ON_SCREEN_MS);
    return;
  }
  showProgress(DOT + "Checking installed tools…");
  bridge.invoke("scan_and_update").then(
    (updates) => {
      passEnded = true;
      const n = Array.isArray(updates) ? updates.length : 0;
      const rest = Math.max(0, MIN_ON_SCREEN_MS - (performance.now() - start));
      setTimeout(() => finish(finalStatus(n)), rest + (n > 0 ? 500 : 250));
    },
    () => {
      passEnded = true;
      // The pass stopped at a failure; tools before it may have been updated, later ones not.
      set(DOT + "Starting Penrift…");
      setTimeout(() => finish(`${WARNING}Some tools could not be updated`), MIN_ON_SCREEN_MS);
    },
  );
}

setTimeout(() => card.classList.add("scanning"), 850);
if (bridge && typeof bridge.listen === "function") {
  Promise.resolve()
    .then(() => bridge.listen("splash:progress", onProgress))
    .catch(() => {});
  Promise.resolve()
    .then(() => bridge.listen("install:waiting", onWaiting))
    .catch(() => {});
}
go();
