// The page API, window.shell. Both backends run this at document start in the top frame of the
// program's own pages, calling it with the backend's message channel (a function that posts
// one text to the native side) and the window's settings.
(function (post, settings) {
  "use strict";

  const pending = new Map();
  const listeners = new Map();
  let lastId = 0;

  function send(message) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      let text;
      try {
        text = JSON.stringify(Object.assign({ id }, message));
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      pending.set(id, { resolve, reject });
      post(text);
    });
  }

  function invoke(cmd, args) {
    return send({ kind: "invoke", cmd, args: args === undefined ? {} : args });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    if (!listeners.has(event)) listeners.set(event, new Set());
    const handlers = listeners.get(event);
    const entry = (message) => handler(message);
    handlers.add(entry);
    return Promise.resolve(() => {
      handlers.delete(entry);
    });
  }

  function op(name) {
    return () => send({ kind: "window", op: name });
  }

  const win = Object.freeze({
    minimize: op("minimize"),
    maximize: op("maximize"),
    unmaximize: op("unmaximize"),
    toggleMaximize: op("toggle_maximize"),
    close: op("close"),
    startDragging: op("start_dragging"),
    // Where the page draws its maximise control (CSS pixels), for the system's snap layouts.
    setMaximizeButton: (rect) =>
      send({
        kind: "window",
        op: "maximize_button",
        rect: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
      }),
  });

  // Called by the native side only.
  function reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  }

  function emit(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers)) {
      try {
        handler({ event, payload });
      } catch (error) {
        // Reported like any uncaught error, without keeping the other handlers from the event.
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  Object.defineProperty(window, "shell", {
    value: Object.freeze({ invoke, listen, window: win, __reply: reply, __emit: emit }),
    enumerable: true,
  });

  // Drag regions: the nearest element carrying data-drag-region decides; "false" opts out.
  function inDragRegion(target) {
    const region = target instanceof Element ? target.closest("[data-drag-region]") : null;
    return region !== null && region.getAttribute("data-drag-region") !== "false";
  }

  document.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0 || !inDragRegion(event.target)) return;
      event.preventDefault();
      if (event.detail === 1) win.startDragging();
      else if (event.detail === 2 && settings.resizable) win.toggleMaximize();
    },
    true,
  );
})
