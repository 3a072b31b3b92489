"use strict";
// The main window's part of each scenario.

// Texts that would break a script or a string literal if they were pasted into one unescaped.
const HOSTILE = [
  "quote \" and ' and `backtick` and ${x}",
  "</script><script>window.injected = true</script>",
  "line\u2028separator\u2029paragraph",
  "back\\slash \\u0041 \n\r\t\0 nul",
  "emoji \u{1F3A8}, \u00FF and \uFEFF",
  "\"); window.injected = true; (\"",
  "--> <!-- ",
];

async function policy() {
  let evaluated;
  try {
    evaluated = eval("1 + 1");
  } catch (error) {
    evaluated = error.name;
  }
  let constructed;
  try {
    constructed = new Function("return 2")();
  } catch (error) {
    constructed = error.name;
  }
  const other = await settle(fetch("https://other.example/installer-latest.json"));
  const site = await settle(
    Promise.race([fetch("https://penrift.example/installer-latest.json"), sleep(3000)]),
  );
  const foreignScheme = await settle(fetch("penrift://elsewhere/index.html"));
  await sleep(200);
  await report("inline script ran", window.inlineScriptRan === true);
  await report("eval", evaluated);
  await report("new Function", constructed);
  await report("other host", other.ok);
  await report("maker's site", site.ok);
  await report("other private host", foreignScheme.ok);
  await report("violations", violations);

  const answers = {};
  for (const path of ["/index.html", "/harness.js", "/nope", "/INDEX.HTML", "/index.html?x=1"]) {
    const response = await fetch(path);
    answers[path] = {
      status: response.status,
      type: response.headers.get("content-type"),
      policy: response.headers.get("content-security-policy"),
    };
  }
  await report("answers", answers);
}

async function bridge() {
  const echoes = [];
  for (const text of HOSTILE) {
    const answer = await settle(shell.invoke("answer", { value: { text, list: [text] } }));
    echoes.push(answer.ok && JSON.stringify(answer.value) === JSON.stringify({ text, list: [text] }));
  }
  await report("hostile answers arrive intact", echoes);
  const failures = [];
  for (const text of HOSTILE) {
    const failure = await settle(shell.invoke("fail", { message: text }));
    failures.push(!failure.ok && typeof failure.value === "string" && failure.value === text);
  }
  await report("hostile rejections arrive as plain strings", failures);
  await report("injected", window.injected === true);
  await report("native text", await settle(shell.invoke("native_text")));
  await report("unknown command", await settle(shell.invoke("Answer")));
  await report("name that is no text", await settle(shell.invoke(42)));
  await report("args omitted", await settle(shell.invoke("args")));
  await report("task runner answer", await settle(shell.invoke("slow_answer", { value: 7 })));
  await report("api", {
    shell: Object.keys(shell).sort(),
    window: Object.keys(shell.window).sort(),
    frozen: Object.isFrozen(shell) && Object.isFrozen(shell.window),
  });
}

async function events() {
  const received = [];
  const unlisten = await shell.listen("test:ping", (event) => received.push(event));
  const dropped = [];
  const stop = await shell.listen("test:ping", (event) => dropped.push(event));
  stop();
  await shell.invoke("ready");
  for (let i = 0; i < 50 && received.length === 0; ++i) await sleep(100);
  unlisten();
  await report("events", received);
  await report("events after unlisten", dropped.length);
}

async function windows() {
  await report("visibility", document.visibilityState);
  const opened = window.open("index.html");
  await report("window.open", opened === null);
  await report("before navigation", location.href);
  location.href = "https://other.example/";
  await sleep(700);
  await report("after navigation", location.href);
}

async function handOver() {
  for (let i = 0; i < 50 && document.visibilityState !== "visible"; ++i) await sleep(100);
  await report("visibility", document.visibilityState);
  await report("windows", await shell.invoke("x_state"));
}

run({ policy, bridge, events, windows, early_close: handOver, hand_over: handOver });
