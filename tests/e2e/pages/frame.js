"use strict";
// A same-origin frame inside the splash test page: what of the bridge it can reach.
const handlers = window.webkit && window.webkit.messageHandlers;
parent.postMessage(
  {
    shell: typeof window.shell,
    handlerNames: handlers ? Object.getOwnPropertyNames(handlers).concat(Object.keys(handlers)) : [],
  },
  "*",
);
