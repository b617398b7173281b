// Inline 24 × 24 icons: unfilled, stroked in the text colour, hidden from
// assistive technology. Each icon is a list of [tag, attributes].
const SVG_NS = 'http://www.w3.org/2000/svg';

const ICONS = {
  select: [['path', { d: 'M5 3l14 8-6 1.5L10 19z' }]],
  rect: [['rect', { x: 4, y: 6, width: 16, height: 12, rx: 2 }]],
  ellipse: [['ellipse', { cx: 12, cy: 12, rx: 8, ry: 6 }]],
  line: [['path', { d: 'M5 19L19 5' }]],
  arrow: [['path', { d: 'M5 19L19 5' }], ['path', { d: 'M10 5h9v9' }]],
  pen: [['path', { d: 'M4 20l1-4L16 5l3 3L8 19z' }], ['path', { d: 'M14 7l3 3' }]],
  marker: [['path', { d: 'M9 15l-3 5h6l1-2' }], ['path', { d: 'M9 15l8-11 4 3-8 11z' }]],
  polyline: [
    ['circle', { cx: 5, cy: 17, r: 1.5 }], ['circle', { cx: 11, cy: 7, r: 1.5 }], ['circle', { cx: 19, cy: 15, r: 1.5 }],
    ['path', { d: 'M6 15.5l4-7M12.5 8l5 6' }],
  ],
  mosaic: [['rect', { x: 4, y: 4, width: 16, height: 16 }], ['path', { d: 'M12 4v16M4 12h16' }]],
  blur: [['path', { d: 'M12 3c4 5 6 8 6 11a6 6 0 0 1-12 0c0-3 2-6 6-11z' }]],
  eraser: [['path', { d: 'M7 17l-3-3 9-9 6 6-6 6z' }], ['path', { d: 'M4 21h16' }]],
  text: [['path', { d: 'M5 5h14M12 5v14' }]],
  undo: [['path', { d: 'M9 14L4 9l5-5' }], ['path', { d: 'M4 9h10a6 6 0 0 1 0 12h-3' }]],
  redo: [['path', { d: 'M15 14l5-5-5-5' }], ['path', { d: 'M20 9H10a6 6 0 0 0 0 12h3' }]],
  clear: [['path', { d: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13' }]],
  save: [['path', { d: 'M5 4h11l3 3v13H5z' }], ['path', { d: 'M8 4v5h7V4M8 20v-6h8v6' }]],
  copy: [['rect', { x: 8, y: 8, width: 12, height: 12, rx: 2 }], ['path', { d: 'M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2' }]],
  print: [['path', { d: 'M7 9V3h10v6' }], ['rect', { x: 3, y: 9, width: 18, height: 8, rx: 2 }], ['path', { d: 'M7 14h10v7H7z' }]],
  more: [['circle', { cx: 5, cy: 12, r: 1 }], ['circle', { cx: 12, cy: 12, r: 1 }], ['circle', { cx: 19, cy: 12, r: 1 }]],
  scroll: [['path', { d: 'M7 9l5-5 5 5M7 15l5 5 5-5' }]],
  qr: [
    ['rect', { x: 3, y: 3, width: 6, height: 6 }], ['rect', { x: 15, y: 3, width: 6, height: 6 }],
    ['rect', { x: 3, y: 15, width: 6, height: 6 }], ['path', { d: 'M15 15h.01M19 19h.01M15 19h.01M19 15h.01M12 12h.01' }],
  ],
  frame: [['rect', { x: 3, y: 4, width: 18, height: 12, rx: 2 }], ['path', { d: 'M12 16v4M8 20h8' }]],
  ocr: [['path', { d: 'M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4' }], ['path', { d: 'M8 10h8M8 14h6' }]],
  width: [
    ['path', { d: 'M4 6h16', 'stroke-width': 1.4 }], ['path', { d: 'M4 12h16', 'stroke-width': 2.6 }],
    ['path', { d: 'M4 18h16', 'stroke-width': 4 }],
  ],
  opacity: [['circle', { cx: 12, cy: 12, r: 8 }], ['path', { d: 'M12 4a8 8 0 0 1 0 16z', fill: 'currentColor' }]],
};

export const ICON_NAMES = Object.keys(ICONS);

export function createIcon(doc, name) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  const attrs = {
    viewBox: '0 0 24 24', width: 24, height: 24, fill: 'none', stroke: 'currentColor',
    'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
    focusable: 'false', class: 'toolbar-icon',
  };
  for (const [k, v] of Object.entries(attrs)) svg.setAttribute(k, String(v));
  for (const [tag, shapeAttrs] of ICONS[name] ?? []) {
    const el = doc.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(shapeAttrs)) el.setAttribute(k, String(v));
    svg.appendChild(el);
  }
  return svg;
}
