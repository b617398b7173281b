// The page's way to the back end: the bridge objects it installs on the
// window (settingsApi, windowApi), the sync commands, and the framework's
// window calls for its own title bar. Without the framework's IPC global
// nothing is installed, and every call the page makes fails.
export const BRIDGE_GLOBAL = '__TARVIO_IPC__';

export function pageBridge(win) {
  const bridge = win[BRIDGE_GLOBAL];
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function makeSettingsApi(invoke) {
  return {
    get: () => invoke('settings_get'),
    save: (candidate) => invoke('settings_save', { candidate }),
    chooseQuickSaveDir: () => invoke('settings_choose_quick_save_dir'),
    defaultQuickSavePath: () => invoke('settings_default_quick_save_path'),
    updateEnabled: () => invoke('update_auto_check_enabled'),
    showWindow: () => invoke('settings_window_show'),
    appVersion: () => invoke('update_version'),
    ocrAvailable: () => invoke('ocr_available'),
    openExternal: (url) => invoke('shell_open_external', { url }),
  };
}

export function makeWindowApi(invoke) {
  return {
    minimize: () => invoke('settings_window_minimize'),
    close: () => invoke('settings_window_close'),
  };
}

export function makeSyncApi(invoke) {
  return {
    status: () => invoke('sync_status'),
    history: () => invoke('sync_history'),
    retry: (remotePath) => invoke('sync_retry', { remotePath }),
    syncNow: () => invoke('sync', { args: {} }),
    test: () => invoke('sync_test_connection'),
    setPassword: (password) => invoke('sync_set_password', { password }),
    // A line in the program's log: what the group told the user.
    log: (msg) => invoke('debug_log', { msg }).catch(() => {}),
  };
}

// The current window as the framework offers it to this page. The size of
// the page follows the window's, so the page's own resize event is the
// window's resize event.
export function makeFrameWindow(invoke, win) {
  return {
    isMaximized: () => invoke('plugin:window|is_maximized'),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
    onResized(handler) {
      win.addEventListener('resize', handler);
      return () => win.removeEventListener('resize', handler);
    },
  };
}

const missing = () => Promise.reject('page bridge missing');

// Everything the application needs from outside, built once at start-up.
// Installs settingsApi and windowApi on the window when the bridge exists.
export function pageServices(win) {
  const bridge = pageBridge(win);
  const invoke = bridge ? (cmd, args) => bridge.invoke(cmd, args) : missing;
  const settingsApi = makeSettingsApi(invoke);
  const windowApi = makeWindowApi(invoke);
  if (bridge) {
    win.settingsApi = settingsApi;
    win.windowApi = windowApi;
  }
  return {
    invoke,
    settingsApi,
    windowApi,
    sync: makeSyncApi(invoke),
    frame: makeFrameWindow(invoke, win),
    listen: bridge ? (event, handler) => bridge.listen(event, handler) : missing,
  };
}
