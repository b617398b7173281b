// The framework's page bridge as this page sees it: the injected global, or
// null when the page runs without the back end.
import { BRIDGE_GLOBAL } from '../tests/rig/bridge-global.js';

export function pageBridge(win = globalThis) {
  const bridge = win[BRIDGE_GLOBAL];
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}
