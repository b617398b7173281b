// Vector drawings of the frames, in frame units. Every drawing leaves the
// screen opening transparent apart from the notch or island over it.
export const SCREEN_COLOR = '#0d1015';
export const BASE_OUTLINE = 'rgba(30,36,46,0.25)';
export const CUTOUT_OUTLINE = '#273040';

const n = (v) => String(Math.round(v * 1000) / 1000);

// Closed clockwise path of a rounded rectangle, starting at (x + r, y).
export function roundedRectPath({ x, y, width: w, height: h, radius: r }) {
  const arc = (dx, dy) => `a${n(r)} ${n(r)} 0 0 1 ${n(dx)} ${n(dy)}`;
  return [
    `M${n(x + r)} ${n(y)}`, `h${n(w - 2 * r)}`, arc(r, r), `v${n(h - 2 * r)}`, arc(-r, r),
    `h${n(-(w - 2 * r))}`, arc(-r, -r), `v${n(-(h - 2 * r))}`, arc(r, -r), 'Z',
  ].join(' ');
}

// The band between two rounded rectangles (even-odd fill).
export function ring(outer, inner, fill) {
  return `<path fill-rule="evenodd" fill="${fill}" d="${roundedRectPath(outer)} ${roundedRectPath(inner)}"/>`;
}

export const rr = (x, y, width, height, radius) => ({ x, y, width, height, radius });

export function rect(x, y, width, height, corner, attrs) {
  return `<rect x="${n(x)}" y="${n(y)}" width="${n(width)}" height="${n(height)}" rx="${n(corner)}" ${attrs}/>`;
}

export function circle(cx, cy, r, fill) {
  return `<circle cx="${n(cx)}" cy="${n(cy)}" r="${n(r)}" fill="${fill}"/>`;
}

const GRADIENTS =
  '<defs>' +
  '<linearGradient id="alu-body" x1="0" y1="0" x2="0" y2="1">' +
  '<stop offset="0" stop-color="#e9ebef"/><stop offset="0.55" stop-color="#c9cdd4"/><stop offset="1" stop-color="#a9aeb7"/>' +
  '</linearGradient>' +
  '<linearGradient id="alu-base" x1="0" y1="0" x2="0" y2="1">' +
  '<stop offset="0" stop-color="#f0f1f4"/><stop offset="1" stop-color="#b4b9c1"/>' +
  '</linearGradient>' +
  '</defs>';

export function svgDocument(width, height, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
    `${GRADIENTS}${body.join('')}</svg>`;
}

export function macbookSvg() {
  const screen = rr(116, 44, 1048, 652, 12);
  return svgDocument(1280, 780, [
    ring(rr(80, 8, 1120, 724, 34), rr(86, 14, 1108, 712, 29), 'url(#alu-body)'),
    ring(rr(86, 14, 1108, 712, 29), screen, SCREEN_COLOR),
    // Notch: flat top on the screen edge, bottom corners rounded by 9.
    `<path d="M565 44 h150 v9 a9 9 0 0 1 -9 9 h-132 a9 9 0 0 1 -9 -9 Z" fill="${SCREEN_COLOR}" stroke="${CUTOUT_OUTLINE}" stroke-width="2"/>`,
    circle(640, 51, 3, '#05070a'),
    circle(640, 51, 1.4, '#1a2836'),
    rect(70, 732, 1140, 7, 3.5, 'fill="#8f949d" opacity="0.55"'),
    rect(30, 732, 1220, 34, 17, `fill="url(#alu-base)" stroke="${BASE_OUTLINE}" stroke-width="1"`),
    rect(575, 754, 130, 10, 5, 'fill="#a9aeb6" opacity="0.9"'),
  ]);
}

export function monitorSvg() {
  return svgDocument(1280, 880, [
    '<path d="M600 732 L680 732 L694 840 L586 840 Z" fill="url(#alu-body)"/>',
    rect(470, 840, 340, 16, 8, `fill="url(#alu-base)" stroke="${BASE_OUTLINE}" stroke-width="1"`),
    ring(rr(36, 16, 1208, 716, 30), rr(42, 22, 1196, 704, 25), 'url(#alu-body)'),
    ring(rr(42, 22, 1196, 704, 25), rr(66, 46, 1148, 620, 10), SCREEN_COLOR),
    circle(640, 696, 5, '#2a3040'),
    circle(640, 696, 2, '#4a5666'),
  ]);
}

export function phoneSvg() {
  const button = (x, y, w, h) => rect(x, y, w, h, 5, 'fill="#dbe0e7" stroke="#5f6670" stroke-width="1.5"');
  return svgDocument(620, 1260, [
    button(0, 206, 14, 46),
    button(0, 284, 14, 72),
    button(606, 298, 14, 104),
    ring(rr(10, 10, 600, 1240, 100), rr(24, 24, 572, 1212, 88), 'url(#alu-body)'),
    ring(rr(24, 24, 572, 1212, 88), rr(40, 40, 540, 1180, 64), SCREEN_COLOR),
    rect(235, 62, 150, 44, 22, `fill="${SCREEN_COLOR}" stroke="${CUTOUT_OUTLINE}" stroke-width="2"`),
    circle(352, 84, 6, '#10161f'),
    circle(352, 84, 3, '#1e2c3c'),
  ]);
}
