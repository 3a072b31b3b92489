"use strict";
// Harness of the web-view integration test (native/tests/shell_gtk_backend_test.cpp): the test
// names a scenario, each window's page runs its part of it through the real bridge and reports
// what it saw.

const WINDOW = document.documentElement.dataset.window;
const violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function report(name, value) {
  return shell.invoke("report", { window: WINDOW, name, value });
}

// A promise's outcome as data: a rejection keeps its value exactly (the bridge rejects with
// plain strings); an Error becomes its name.
async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, value: error instanceof Error ? error.name : error };
  }
}

function run(parts) {
  shell.invoke("scenario").then(async (scenario) => {
    const part = parts[scenario];
    try {
      if (part) await part();
    } catch (error) {
      await report("error", String((error && error.stack) || error));
    }
    await shell.invoke("finished", { window: WINDOW });
  });
}
