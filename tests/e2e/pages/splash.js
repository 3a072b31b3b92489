"use strict";
// The splash window's part of each scenario.

function centre(id) {
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

function metrics() {
  return {
    ratio: window.devicePixelRatio,
    width: window.innerWidth,
    scale: window.visualViewport ? window.visualViewport.scale : 1,
  };
}

const frameReport = new Promise((resolve) => {
  window.addEventListener("message", (event) => resolve(event.data));
});

async function policy() {
  const styled = getComputedStyle(document.getElementById("styled"));
  await report("inline styles", { width: styled.width, height: styled.height });
}

async function events() {
  const received = [];
  await shell.listen("test:ping", (event) => received.push(event));
  await shell.invoke("ready");
  for (let i = 0; i < 50 && received.length === 0; ++i) await sleep(100);
  await report("events", received);
}

async function windows() {
  await report("window api", Object.keys(shell.window).sort());
  await report("maximize button", await settle(shell.window.setMaximizeButton({ x: 1, y: 2, width: 3, height: 4 })));
  await report("opened", window.open("https://penrift.example/") === null);
  const link = document.createElement("a");
  link.href = "index.html";
  link.target = "_blank";
  document.body.appendChild(link);
  link.click();
  await report("frame", await frameReport);
  const frame = document.getElementById("frame");
  frame.contentWindow.location.href = "https://other.example/";
  await sleep(700);
  await report("frame after navigation", settleSync(() => frame.contentWindow.location.pathname));
  await report("windows", await shell.invoke("x_state"));
}

function settleSync(read) {
  try {
    return read();
  } catch (error) {
    return error.name;
  }
}

async function drag() {
  const targets = {};
  for (const id of ["region", "plain", "icon-shape", "controls", "button", "inner-region",
                    "explicit", "outside", "styled"]) {
    targets[id] = centre(id);
  }
  // A spot of the region itself, clear of its children.
  targets["region"] = { x: 200, y: 200 };
  await report("moved", await shell.invoke("x_drag", { targets }));
}

async function keys() {
  const before = metrics();
  const popups = await shell.invoke("x_keys", { at: centre("outside") });
  await sleep(300);
  await report("zoom", { before, after: metrics() });
  await report("popups", popups);
}

function earlyClose() {
  // The reply never comes: the window it would go to is closed by then.
  shell.invoke("x_close_splash");
  return new Promise(() => {});
}

function handOver() {
  shell.invoke("finish_splash");
  return new Promise(() => {});
}

run({ policy, events, windows, drag, keys, early_close: earlyClose, hand_over: handOver });
