// The HUD's bridge object `scrollApi`, one method per back-end command.
// Installed only when the framework's page bridge is present.
const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function createScrollApi(bridge) {
  const call = (cmd, args = {}) => bridge.invoke(cmd, args);
  return {
    status: () => call('snip_scroll_status'),
    thumbnail: () => call('snip_scroll_thumbnail'),
    finish: (action) => call('snip_scroll_finish', { action }),
    debugEvent: (name, detail = null) => call('snip_debug_event', { name, detail }),
  };
}

export function installScrollApi(win = window) {
  const bridge = win[BRIDGE_GLOBAL];
  if (!bridge || typeof bridge.invoke !== 'function') return null;
  win.scrollApi = createScrollApi(bridge);
  return win.scrollApi;
}
