// What the page tests answer for the back end: a full settings record, and
// settings_save as the back end answers it (duplicate hotkeys refused, an
// empty hotkey and a missing number back to their defaults).
export const DEFAULT_HOTKEYS = Object.freeze({ snip: 'F1', pin: 'F3', togglePins: 'Shift+F3', toggleClickThrough: 'Alt+Shift+X' });

export const SETTINGS = Object.freeze({
  language: 'en',
  theme: 'light',
  hotkeys: { ...DEFAULT_HOTKEYS },
  output: { jpegQuality: 90, namingTemplate: 'Tarvio_$yyyy-MM-dd_HH-mm-ss$', quickSavePath: '' },
  behavior: {
    cancelOnBlur: true, restorePinCount: 1, historyCount: 50, launchAtLogin: false, ocrEnabled: true,
    frameShot: false, frameShotFrame: 'macbook',
  },
  sync: { enabled: true, serverUrl: 'https://dav.example.org/remote.php/dav/files/me', username: 'me', remoteDir: 'Tarvio' },
});

const DEFAULT_NUMBERS = { output: { jpegQuality: 90 }, behavior: { restorePinCount: 1, historyCount: 50 } };

export function backEndSave({ candidate }) {
  const hotkeys = Object.fromEntries(Object.entries(candidate.hotkeys).map(([k, v]) => [k, v || DEFAULT_HOTKEYS[k]]));
  if (new Set(Object.values(hotkeys)).size < Object.keys(hotkeys).length) {
    return { ok: false, error: 'Hotkeys must not be duplicated' };
  }
  return {
    ok: true,
    config: {
      ...candidate,
      hotkeys,
      output: { ...DEFAULT_NUMBERS.output, ...candidate.output },
      behavior: { ...DEFAULT_NUMBERS.behavior, ...candidate.behavior },
    },
  };
}
