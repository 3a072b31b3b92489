// The program's bridge (window.shell) stood in for, injected before the page's own script. The
// web view host is the one boundary these tests cannot reach; everything else is the real page
// in the real browser.
//
// An answer rule is one of
//   { ok: value }            resolve with value
//   { err: value }           reject with value (a plain string, as the program does)
//   { errNone: true }        reject without a value
//   { hold: true }           stay pending until the test settles it (window.__fake.settle)
//   { by: key, cases: { argValue: rule }, otherwise: rule }   choose by one argument
// and may carry delay: milliseconds (page timers, so a fake clock controls them).
// A command without a rule is rejected the way the program rejects unknown commands.

export function installFakeShell(config) {
  const calls = [];
  const held = [];
  const handlers = [];
  const violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  function chooseRule(rule, args) {
    if (rule && rule.by) {
      const value = args ? args[rule.by] : undefined;
      return Object.hasOwn(rule.cases, value) ? rule.cases[value] : rule.otherwise;
    }
    return rule;
  }

  function settle(rule, resolve, reject) {
    if (rule.errNone) reject();
    else if ("err" in rule) reject(rule.err);
    else resolve(rule.ok);
  }

  function answer(rule, entry) {
    return new Promise((resolve, reject) => {
      if (rule.hold) held.push({ entry, resolve, reject });
      else if (rule.delay) setTimeout(() => settle(rule, resolve, reject), rule.delay);
      else settle(rule, resolve, reject);
    });
  }

  window.__fake = {
    calls,
    violations,
    // Settles the oldest held call of the command with an answer rule.
    settle(cmd, rule) {
      const index = held.findIndex((h) => h.entry.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(index, 1);
      settle(rule, h.resolve, h.reject);
    },
    heldCount: (cmd) => held.filter((h) => h.entry.cmd === cmd).length,
    emit(event, ...payload) {
      const message = payload.length ? { event, payload: payload[0] } : { event };
      for (const h of handlers) if (h.event === event) h.handler(message);
    },
    listening: (event) => handlers.filter((h) => h.event === event).length,
  };

  if (config.noShell) return;

  const windowOp = (op) => () => {
    calls.push({ kind: "window", op, at: Date.now() });
    return Promise.resolve();
  };

  const shell = {
    invoke(cmd, args) {
      const entry = { kind: "invoke", cmd, at: Date.now(), hasArgs: arguments.length > 1 };
      if (args !== undefined) entry.args = structuredClone(args);
      calls.push(entry);
      const rule = chooseRule(config.answers[cmd], args);
      if (!rule) return Promise.reject(`Command ${cmd} not found`);
      return answer(rule, entry);
    },
    window: {
      ...Object.fromEntries(
        ["minimize", "maximize", "unmaximize", "toggleMaximize", "close", "startDragging"].map((op) => [op, windowOp(op)]),
      ),
      setMaximizeButton(rect) {
        const { x, y, width, height } = rect;
        calls.push({ kind: "maximizeButton", rect: { x, y, width, height }, at: Date.now() });
        return Promise.resolve();
      },
    },
  };
  if (!config.noListen) {
    shell.listen = (event, handler) => {
      calls.push({ kind: "listen", event, at: Date.now() });
      const h = { event, handler };
      handlers.push(h);
      return Promise.resolve(() => handlers.splice(handlers.indexOf(h), 1));
    };
  }
  window.shell = shell;
}
