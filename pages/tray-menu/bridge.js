// The framework's page bridge as this page sees it: the global it injects at
// document start, or null when the page runs without the back end.
export const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function pageBridge(win = globalThis) {
  const bridge = win[BRIDGE_GLOBAL];
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}
