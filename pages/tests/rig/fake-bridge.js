// A stand-in for the back end, installed before any page script runs. It
// provides the same global as the real bridge (window.__TARVIO_IPC__: invoke,
// listen, once, unlisten, transformCallback, unregisterCallback,
// __dispatchEvent), records every invoke and listener registration, answers
// invokes from fixtures, and lets a test fire events and call page functions
// with the same scripts the back end evaluates.
//
// listen is refused, as by the back end, in windows other than "settings"
// and "overlay-*".
//
// Fixtures: { command: value } answers with value; { command: { __error: "text" } }
// rejects with the text; { command: { __hold: true } } keeps each call waiting
// until the test answers it with window.__fakeBridge.release(command, value)
// (oldest call first; a value { __error } rejects); a command without a
// fixture is rejected with the framework's "Command <name> not found". A test
// can also answer a command with a function of its arguments, set from
// page.evaluate:
//   window.__fakeBridge.setHandler('settings_save', ({ candidate }) => …)
import { BRIDGE_GLOBAL } from './bridge-global.js';

function fakeBridgeScript({ global, fixtures, label }) {
  if (window[global]) return;
  const calls = [];
  const listens = [];
  const callbacks = new Map();
  const listeners = new Map();
  let nextId = 1;
  const answers = JSON.parse(JSON.stringify(fixtures));
  const handlers = new Map();
  const held = [];
  const settle = (answer, resolve, reject) => {
    if (answer && typeof answer === 'object' && '__error' in answer) reject(answer.__error);
    else resolve(JSON.parse(JSON.stringify(answer)));
  };

  const transformCallback = (fn, once = false) => {
    const id = nextId++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregisterCallback = (id) => callbacks.delete(id);
  const unlisten = (event, id) => {
    const ids = listeners.get(event);
    if (ids) ids.delete(id);
    unregisterCallback(id);
  };
  // The back end admits listeners only from the windows its access table
  // grants the event plug-in's listen: "settings" and "overlay-*".
  const mayListen = label === 'settings' || label.startsWith('overlay-');
  const listen = (event, handler, options) => {
    if (!mayListen) return Promise.reject(`event.listen not allowed on window \`${label}\``);
    listens.push({ event, options: options ?? null, window: label });
    const id = transformCallback(handler);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(id);
    return Promise.resolve(() => unlisten(event, id));
  };
  const once = (event, handler, options) => {
    let stop = null;
    return listen(event, (message) => { if (stop) stop(); handler(message); }, options).then((fn) => {
      stop = fn;
      return fn;
    });
  };
  const invoke = (cmd, args = {}) => {
    const copy = JSON.parse(JSON.stringify(args === undefined ? {} : args));
    calls.push({ cmd: String(cmd), args: copy, at: Date.now() });
    if (handlers.has(cmd)) return Promise.resolve().then(() => handlers.get(cmd)(copy));
    if (!Object.prototype.hasOwnProperty.call(answers, cmd)) {
      return Promise.reject(`Command ${cmd} not found`);
    }
    const answer = answers[cmd];
    if (answer && typeof answer === 'object' && answer.__hold === true) {
      return new Promise((resolve, reject) => held.push({ cmd: String(cmd), resolve, reject }));
    }
    return new Promise((resolve, reject) => settle(answer, resolve, reject));
  };
  const release = (cmd, value) => {
    const i = held.findIndex((h) => h.cmd === cmd);
    if (i < 0) throw new Error(`no held call of ${cmd}`);
    const [call] = held.splice(i, 1);
    settle(value, call.resolve, call.reject);
  };
  const __dispatchEvent = (message) => {
    const ids = listeners.get(message.event);
    if (!ids) return;
    for (const id of Array.from(ids)) {
      const entry = callbacks.get(id);
      if (!entry) continue;
      if (entry.once) callbacks.delete(id);
      entry.fn({ event: message.event, id, payload: message.payload });
    }
  };

  Object.defineProperty(window, global, {
    value: Object.freeze({ invoke, listen, once, unlisten, transformCallback, unregisterCallback, __dispatchEvent }),
    writable: false,
    configurable: false,
  });
  // Test-side handle; not part of the real bridge.
  window.__fakeBridge = {
    calls,
    listens,
    label,
    setFixture: (cmd, value) => { answers[cmd] = value; },
    setHandler: (cmd, fn) => { handlers.set(cmd, fn); },
    release,
  };
}

// Installs the fake into every document the page loads from now on.
export async function installFakeBridge(page, { fixtures = {}, label = 'settings' } = {}) {
  await page.addInitScript(fakeBridgeScript, { global: BRIDGE_GLOBAL, fixtures, label });
}

// Every invoke so far, [{ cmd, args, at }].
export function invokes(page) {
  return page.evaluate(() => window.__fakeBridge.calls.slice());
}

// Waits until an invoke of cmd has been recorded; resolves to its record.
export async function waitForInvoke(page, cmd, { timeout = 5000 } = {}) {
  const handle = await page.waitForFunction(
    (name) => window.__fakeBridge.calls.find((c) => c.cmd === name),
    cmd,
    { timeout },
  );
  return handle.jsonValue();
}

// Answers the oldest held call of cmd (a fixture { __hold: true }).
export function releaseInvoke(page, cmd, value) {
  return page.evaluate(([c, v]) => window.__fakeBridge.release(c, v), [cmd, value]);
}

export function setFixture(page, cmd, value) {
  return page.evaluate(([c, v]) => window.__fakeBridge.setFixture(c, v), [cmd, value]);
}

// The script the back end evaluates to deliver an event to the page.
export function eventScript(event, payload) {
  return `window.${BRIDGE_GLOBAL} && window.${BRIDGE_GLOBAL}.__dispatchEvent(${JSON.stringify({ event, payload })});`;
}

// The guarded one-line call of a page function, as the back end writes it.
export function pageFunctionScript(name, argument) {
  return argument === undefined
    ? `window.${name} && window.${name}();`
    : `window.${name} && window.${name}(${JSON.stringify(argument)});`;
}

export function fireEvent(page, event, payload) {
  return page.evaluate(eventScript(event, payload));
}

export function callPageFunction(page, name, argument) {
  return page.evaluate(pageFunctionScript(name, argument));
}
