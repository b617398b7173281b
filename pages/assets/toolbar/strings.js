// English texts of the catalogue's `toolbar` group that the toolbar uses.
// Until the message catalogue lands this table is the only source; after
// that toolbarStrings() becomes a lookup of the catalogue's bundle.
export const ENGLISH_TOOLBAR = {
  rootAria: 'Annotation toolbar',
  drag: 'Drag toolbar',
  tools: {
    select: 'Select',
    rect: 'Rectangle',
    ellipse: 'Ellipse',
    line: 'Line',
    arrow: 'Arrow',
    pen: 'Pen',
    marker: 'Marker',
    polyline: 'Polyline',
    mosaic: 'Mosaic',
    blur: 'Blur',
    eraser: 'Eraser',
    text: 'Text',
  },
  toolTitle: '{label} tool',
  color: 'Color',
  width: 'Width',
  opacity: 'Opacity',
  undo: 'Undo (Ctrl+Z)',
  redo: 'Redo (Ctrl+Y)',
  clear: 'Clear',
  clearTitle: 'Clear annotations (Ctrl+Shift+Z)',
  saveTitle: 'Save image (Ctrl+S)',
  textPlaceholder: 'Enter text',
  textAria: 'Annotation text',
  more: 'More tools',
  copyLabel: 'Copy',
  copyTitle: 'Copy selection (Enter)',
  printTitle: 'Print image (Ctrl+P)',
  scrollTitle: 'Scrolling capture',
  qrTitle: 'Scan QR code',
  ocrTitle: 'Recognize text',
  frameTitle: 'Device frame',
};

// The toolbar strings for a language. Every language is English for now.
export function toolbarStrings(language = 'en') {
  void language;
  return ENGLISH_TOOLBAR;
}

// Placeholders are names in braces, filled literally.
export function fillText(text, values) {
  return String(text ?? '').replace(/\{(\w+)\}/g, (m, name) => (Object.hasOwn(values, name) ? String(values[name]) : m));
}

export function toolTitle(strings, tool) {
  const label = strings.tools?.[tool] ?? tool;
  return fillText(strings.toolTitle ?? '{label}', { label });
}
