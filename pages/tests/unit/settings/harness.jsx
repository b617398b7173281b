// The preferences application in jsdom with a recording fake bridge, a fixed
// clock, and helpers that type, leave fields and press keys the way React
// sees them.
import { act } from 'react';
import { PreferencesApp } from '../../../settings/app.jsx';
import { createAccountGlue } from '../../../settings/account/glue.js';
import { createAccountHost } from '../../../settings/account/host.js';
import { makeSettingsApi, makeSyncApi, makeWindowApi } from '../../../settings/bridge.js';
import { createPageThemeController } from '../../../settings/theme.js';
import { createUpdaterAdapter } from '../../../settings/update/adapter.js';
import { DEFAULT_HOTKEYS, SETTINGS, backEndSave } from '../../rig/settings-fixtures.js';
import { fakeBridge } from '../fake-invoke.js';
import { render } from '../render.js';

export const BASE_FIXTURES = {
  settings_get: SETTINGS,
  settings_default_quick_save_path: '/home/me/Desktop/Screenshot-$yyyyMMdd-HHmmss$.png',
  settings_save: backEndSave,
  update_version: '0.14.1',
  update_auto_check_enabled: true,
  ocr_available: true,
  'plugin:window|is_maximized': false,
  'plugin:window|toggle_maximize': null,
  settings_window_minimize: null,
  settings_window_close: null,
  shell_open_external: null,
  debug_log: null,
  settings_debug_event: null,
  read_snapshot: null,
  write_snapshot: null,
  'plugin:deep-link|get_current': null,
  update_check: null,
};

export const ACCOUNT_ORIGIN = 'https://account.test';

export { DEFAULT_HOTKEYS, SETTINGS };

export const FIXED_NOW = new Date(2026, 9, 4, 7, 5, 9);

// A promise the test settles itself.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export async function settle() {
  for (let i = 0; i < 3; i += 1) {
    await act(() => new Promise((done) => { setTimeout(done, 0); }));
  }
}

// Settles until check() stops throwing, or throws its last error after the
// deadline: for work that waits on more than the page's own promises (the
// WebCrypto digest of a sign-in runs off the script thread).
export async function settleUntil(check, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    await settle();
    try {
      return check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
}

// The page's account glue and updater adapter over the fake bridge; fetch
// answers the account service (never reached unless a test signs in).
export function pageAccount(bridge, listen, { fetch = () => Promise.reject(new TypeError('offline')), ...options } = {}) {
  return createAccountGlue({
    host: createAccountHost({ invoke: bridge.invoke, listen, console: { error() {} } }),
    builtInUrl: ACCOUNT_ORIGIN, fetch, ...options,
  });
}

export async function openApp({ fixtures = {}, account, accountOptions, updater, updateOptions, load = true } = {}) {
  const bridge = fakeBridge({ ...BASE_FIXTURES, ...fixtures });
  const listens = [];
  const handlers = new Map();
  const listen = (event, handler) => {
    listens.push(event);
    bridge.calls.push({ cmd: 'listen', args: { event } });
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(handler);
    return Promise.resolve(() => handlers.get(event).delete(handler));
  };
  const fire = (event, payload) => act(() => {
    for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
  });
  const services = {
    invoke: bridge.invoke,
    settingsApi: makeSettingsApi(bridge.invoke),
    windowApi: makeWindowApi(bridge.invoke),
    sync: makeSyncApi(bridge.invoke),
    frame: {
      isMaximized: () => bridge.invoke('plugin:window|is_maximized'),
      toggleMaximize: () => bridge.invoke('plugin:window|toggle_maximize'),
      onResized: () => () => {},
    },
    listen,
  };
  const glue = account ?? pageAccount(bridge, listen, accountOptions);
  const adapter = updater ?? createUpdaterAdapter({
    invoke: bridge.invoke, listen, updateEnabled: services.settingsApi.updateEnabled, console: { error() {} },
  });
  const view = render(
    <PreferencesApp services={services} theme={createPageThemeController(window)} account={glue}
      updater={adapter} updateOptions={updateOptions} win={window} now={() => FIXED_NOW} />,
  );
  if (load) await settle();
  const field = (name) => document.forms['settings-form']?.elements.namedItem(name);
  return { ...view, bridge, listens, field, fire, account: glue };
}

const valueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;

export function type(input, text) {
  act(() => {
    input.focus();
    valueSetter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export function leave(input) {
  act(() => input.blur());
}

export function press(input, key, mods = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  act(() => {
    if (document.activeElement !== input) input.focus();
    input.dispatchEvent(event);
  });
  return event;
}

export function click(element) {
  act(() => element.click());
}

export const statusLine = () => document.getElementById('status').textContent;
export const toast = () => document.getElementById('toast');
export const section = (id) => document.querySelector(`[data-section="${id}"]`);
