// The overlay's texts. English only until the message catalogue can be
// plugged in: then `messagesFor` becomes a lookup of the catalogue bundle.
import { ENGLISH_TOOLBAR } from '../assets/toolbar/strings.js';

const ENGLISH = {
  toolbar: { ...ENGLISH_TOOLBAR, qrFound: 'QR code copied', qrNotFound: 'No QR code found' },
  hints: {
    title: 'Shortcuts',
    rows: [
      { keys: 'Tab', action: 'Detect element / window / off' },
      { keys: 'W A S D', action: 'Nudge cursor 1px' },
      { keys: 'Ctrl+A', action: 'Full screen' },
      { keys: 'R', action: 'Last region' },
      { keys: ', .', action: 'Snip history' },
      { keys: 'C', action: 'Copy color' },
      { keys: 'Shift', action: 'RGB / HEX' },
      { keys: 'Enter', action: 'Copy selection' },
      { keys: 'Ctrl+S', action: 'Save selection' },
      { keys: 'Ctrl+P', action: 'Print selection' },
      { keys: 'Esc', action: 'Cancel' },
    ],
  },
};

export function messagesFor(language) {
  void language;
  return ENGLISH;
}

// One text of a group; a missing text falls back to English, then to "".
export function text(strings, group, key) {
  return strings?.[group]?.[key] ?? ENGLISH[group]?.[key] ?? '';
}
