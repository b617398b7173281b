// The overlay's bridge object `snipApi`: one method per back-end command,
// each answering the command's promise. Installed only when the framework's
// page bridge is present.
const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function createSnipApi(bridge) {
  const call = (cmd, args = {}) => bridge.invoke(cmd, args);
  return {
    getFrozenScreen: (displayId) => call('snip_get_frozen', { displayId }),
    getHistoryImage: (displayId, index) => call('snip_get_history_image', { displayId, index }),
    overlayReady: (displayId, detail = null) => call('snip_overlay_ready', { displayId, detail }),
    heartbeat: () => call('snip_renderer_heartbeat'),
    listAutomationElements: (displayId, point) => call('snip_list_automation_elements', { displayId, point }),
    moveCursor: (dx, dy) => call('snip_move_cursor', { dx, dy }),
    copyColor: (text) => call('snip_copy_color', { text }),
    finishCancel: () => call('snip_finish_cancel'),
    finishCopy: (pngDataUrl, rect, displayId, probe = null) => call('snip_finish_copy', { pngDataUrl, rect, displayId, probe }),
    finishCopyFrozen: (rect, displayId, patch = null) => call('snip_finish_copy_frozen', { rect, displayId, patch }),
    saveImage: (request) => call('snip_save_image', { request }),
    printImage: (pngDataUrl) => call('snip_print_image', { pngDataUrl }),
    scrollStart: (request) => call('snip_scroll_start', { request }),
    scanQrcode: (pngDataUrl) => call('snip_scan_qrcode', { pngDataUrl }),
    ocrText: (pngDataUrl) => call('snip_ocr_text', { pngDataUrl }),
    onOcrModelProgress: (callback) => bridge.listen('ocr-model-progress', (message) => callback(message.payload)),
    ocrExport: (format, content) => call('snip_ocr_export', { format, content }),
    copyText: (text) => call('snip_copy_text', { text }),
    debugEvent: (name, detail = null) => call('snip_debug_event', { name, detail }),
  };
}

export function installSnipApi(win = window) {
  const bridge = win[BRIDGE_GLOBAL];
  if (!bridge || typeof bridge.invoke !== 'function') return null;
  win.snipApi = createSnipApi(bridge);
  return win.snipApi;
}

// Fire-and-forget: commands whose answer the page does not use.
export function send(promise) {
  Promise.resolve(promise).catch(() => {});
}

export const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
