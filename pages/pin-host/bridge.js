// SPDX-License-Identifier: MIT
// The pin host's bridge object `pinHostApi` and the page functions the back
// end calls: `__onPinHostSnapshot` with every new snapshot (after the first,
// a pin that stays carries only what changed), `__onPinHostOverlaysDropped`
// when it forgot the page's overlay rectangles, `__onPinHostScreen` with
// whether the screen can blend (a compositor runs). Installed only when the
// framework's page bridge is present.
const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function createPinHostApi(bridge) {
  const call = (cmd, args = {}) => bridge.invoke(cmd, args);
  let snapshotHandler = null;
  let overlaysDroppedHandler = null;
  let screenHandler = null;
  return {
    getSnapshot: () => call('pin_host_get_snapshot'),
    onSnapshot: (handler) => { snapshotHandler = handler; },
    // The page function's way in: drops the snapshot while no handler is set.
    deliverSnapshot: (snapshot) => { snapshotHandler?.(snapshot); },
    onOverlaysDropped: (handler) => { overlaysDroppedHandler = handler; },
    deliverOverlaysDropped: () => { overlaysDroppedHandler?.(); },
    onScreen: (handler) => { screenHandler = handler; },
    deliverScreen: (composited) => { screenHandler?.(composited); },
    // Page-pixel rectangles of the menu, toolbar and magnifier; [] for none.
    setOverlayRects: (rects) => call('pin_host_set_overlay_rects', { rects }),
    moveBy: (id, dx, dy, snap = null) => call('pin_host_move_by', { id, dx, dy, snap }),
    resizeBy: (id, edge, dx, dy) => call('pin_host_resize_by', { id, edge, dx, dy }),
    activate: (id) => call('pin_host_activate', { id }),
    toggleThumbnail: (id) => call('pin_host_toggle_thumbnail', { id }),
    pointerAt: (x, y) => call('pin_host_pointer_at', { x, y }),
    transform: (id, action) => call('pin_host_transform', { id, action }),
    close: (id) => call('pin_host_close', { id }),
    destroy: (id) => call('pin_host_destroy', { id }),
    replaceFromClipboard: (id) => call('pin_host_replace_from_clipboard', { id }),
    replaceFromPath: (id, path) => call('pin_host_replace_from_path', { id, path }),
    replaceFromUrl: (id, url) => call('pin_host_replace_from_url', { id, url }),
    exportImage: (id, pngDataUrl, mode) => call('pin_host_export_image', { id, pngDataUrl, mode }),
    copyColor: (text) => call('pin_host_color_copied', { text }),
    debugEvent: (name, detail = null) => call('snip_debug_event', { name, detail }),
    // The engine gives pages no file paths; a dropped file's path comes from
    // the drop's link list instead (see drop.js).
    pathForFile: () => '',
    ready: () => call('pin_host_ready'),
  };
}

export function installPinHostApi(win = window) {
  const bridge = win[BRIDGE_GLOBAL];
  if (!bridge || typeof bridge.invoke !== 'function') return null;
  const api = createPinHostApi(bridge);
  win.__onPinHostSnapshot = (snapshot) => api.deliverSnapshot(snapshot);
  win.__onPinHostOverlaysDropped = () => api.deliverOverlaysDropped();
  win.__onPinHostScreen = (composited) => api.deliverScreen(composited);
  win.pinHostApi = api;
  return api;
}

// Fire-and-forget: commands whose answer the page does not use.
export function send(promise) {
  Promise.resolve(promise).catch(() => {});
}
