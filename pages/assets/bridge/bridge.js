// SPDX-License-Identifier: MIT
// The page side of the application bridge, injected at document start into
// the top frame of every application window. It offers window.__TARVIO_IPC__:
//   invoke(name, args = {})        -> Promise of the answer; rejected with the error text
//   listen(event, handler, opts)   -> Promise of an unlisten function; rejected
//                                     when the window may not listen
//   once(event, handler, opts)     -> the same, unregistering after the first delivery
//   unlisten(event, id)
//   transformCallback(fn, once) / unregisterCallback(id): the callback registry
//   keyEventsSeen()                -> key events (down and up) this document has seen
//   pointerEventsSeen()            -> [button events (down and up), moves] seen
// Requests to framework plug-ins are commands named "plugin:<plugin>|<command>"
// ("plugin:window|start_dragging", "plugin:process|restart", …); the back end
// gates them by window label. Commands travel through the "tarvio" script-message handler, whose
// postMessage answers with a Promise; the back end replies with a JSON text
// {"ok":true,"value":…} or {"ok":false,"error":"…"}. Events arrive through
// __dispatchEvent, which the back end calls by script.
(function installBridge() {
  "use strict";
  if (window.__TARVIO_IPC__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tarvio;
  if (!channel) return;

  const callbacks = new Map();
  let nextCallbackId = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  function invoke(cmd, args = {}) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(
      (envelope) => {
        const reply = JSON.parse(envelope);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (error) => {
        throw error && error.message ? error.message : String(error);
      },
    );
  }

  // event name -> Set of callback ids
  const listeners = new Map();

  function unlisten(event, id) {
    const ids = listeners.get(event);
    if (ids) ids.delete(id);
    unregisterCallback(id);
    return invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  }

  // The back end admits or refuses the registration (only some windows may
  // listen); the handler is kept only when it was admitted.
  function listen(event, handler, options) {
    const id = transformCallback(handler);
    const target = options && options.target !== undefined ? options.target : { kind: "Any" };
    return invoke("plugin:event|listen", { event, target, handler: id }).then(
      () => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(id);
        return () => unlisten(event, id);
      },
      (error) => {
        unregisterCallback(id);
        throw error;
      },
    );
  }

  function once(event, handler, options) {
    let stop = null;
    const promise = listen(
      event,
      (message) => {
        if (stop) stop();
        handler(message);
      },
      options,
    );
    return promise.then((unlistenFn) => {
      stop = unlistenFn;
      return unlistenFn;
    });
  }

  function __dispatchEvent(message) {
    const ids = listeners.get(message.event);
    if (!ids) return;
    for (const id of Array.from(ids)) {
      runCallback(id, { event: message.event, id, payload: message.payload });
    }
  }

  // Elements marked data-tarvio-drag-region (the UI kit's dragRegion) move
  // the window, for pages without system decorations; controls inside them
  // keep their clicks.
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest("[data-tarvio-drag-region]");
    if (!region || event.target.closest("button, input, textarea, select, a, [data-no-drag]")) return;
    event.preventDefault();
    invoke("plugin:window|start_dragging").catch(() => {});
  });

  // Input the page has seen, for the back end: WebKit sends keys and mouse
  // events on separate queues, so a click is held until the keys typed before
  // it have arrived, and a key until the presses and releases before it have.
  // Counted first, in the capture phase on the window.
  let keyEvents = 0;
  let buttonEvents = 0;
  let moves = 0;
  const countKey = () => {
    keyEvents += 1;
  };
  const countButton = () => {
    buttonEvents += 1;
  };
  window.addEventListener("keydown", countKey, true);
  window.addEventListener("keyup", countKey, true);
  window.addEventListener("mousedown", countButton, true);
  window.addEventListener("mouseup", countButton, true);
  window.addEventListener("mousemove", () => {
    moves += 1;
  }, true);
  const keyEventsSeen = () => keyEvents;
  const pointerEventsSeen = () => [buttonEvents, moves];

  Object.defineProperty(window, "__TARVIO_IPC__", {
    value: Object.freeze({
      invoke,
      listen,
      once,
      unlisten,
      transformCallback,
      unregisterCallback,
      __dispatchEvent,
      keyEventsSeen,
      pointerEventsSeen,
    }),
    writable: false,
    configurable: false,
  });
})();
