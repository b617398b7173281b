// SPDX-License-Identifier: MIT
// Pure geometry of the pin host page: page pixels per host-logical pixel, the
// CSS box and transform of a pin, the exact inverse of that transform for the
// pointer, the resize edge under the pointer and the menu's place.

// Raising keeps zIndex at or below this; the page's overlays sit above it.
export const LOGICAL_PIN_Z_CEILING = 1000;
export const EDGE_BAND = 8;
const TINY = 0.0001;

export const INITIAL_HOST_BOUNDS = Object.freeze({ x: 0, y: 0, width: 1, height: 1 });

const num = (v, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const flip = (v) => (v === -1 ? -1 : 1);
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// sx, sy: page pixels per host-logical pixel. Zero host bounds divide by 1.
export function hostScale(rootWidth, rootHeight, hostBounds) {
  return {
    sx: rootWidth / Math.max(1, num(hostBounds?.width)),
    sy: rootHeight / Math.max(1, num(hostBounds?.height)),
  };
}

// Page position of the host-logical point (x, y).
export function hostToPage(x, y, hostBounds, { sx, sy }) {
  return { x: (x - num(hostBounds.x)) * sx, y: (y - num(hostBounds.y)) * sy };
}

// Host-logical position of the page point (x, y).
export function pageToHost(x, y, hostBounds, { sx, sy }) {
  return { x: num(hostBounds.x) + x / Math.max(TINY, sx), y: num(hostBounds.y) + y / Math.max(TINY, sy) };
}

// The pin's untransformed box on the page and its transform origin there.
function pageBox(pin, hostBounds, s) {
  const b = pin.bounds;
  const { x: left, y: top } = hostToPage(num(b.x), num(b.y), hostBounds, s);
  return {
    left, top,
    width: num(b.width) * s.sx,
    height: num(b.height) * s.sy,
    ox: num(pin.transformOrigin?.x) * s.sx,
    oy: num(pin.transformOrigin?.y) * s.sy,
  };
}

// The window keeps what its page drew before a pin moved and cuts off what
// lies outside its pins, so the page draws nothing it would have to take
// back: no soft shadow and no opacity of its own (where the screen can
// blend, the window lays a pin's opacity on and draws its shadow). A pin
// shows a hard edge, 1 px white inside 1 px dark, as wide on screen at any
// zoom; the window's shape takes it in (2 host pixels a side).
export const PLAIN_EDGE_COLOURS = ['#ffffff', '#2b3240'];
export function plainEdgeShadow(scale) {
  const px = 1 / Math.max(TINY, scale);
  return `0 0 0 ${px}px ${PLAIN_EDGE_COLOURS[0]}, 0 0 0 ${2 * px}px ${PLAIN_EDGE_COLOURS[1]}`;
}

// The style values of a pin element.
export function pinStyle(pin, hostBounds, s) {
  const box = pageBox(pin, hostBounds, s);
  const scale = num(pin.scale, 1);
  return {
    boxShadow: plainEdgeShadow(scale),
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    zIndex: String(Math.trunc(num(pin.zIndex))),
    opacity: '1',
    transform: `scale(${scale * flip(pin.flipX)}, ${scale * flip(pin.flipY)}) rotate(${num(pin.rotation)}deg)`,
    transformOrigin: `${box.ox}px ${box.oy}px`,
  };
}

// The page point (px, py) taken back through the pin's scale, flips and
// rotation: page pixels from the pin box's corner, as the untransformed box
// would have it.
function unproject(pin, hostBounds, s, px, py) {
  const box = pageBox(pin, hostBounds, s);
  const dx = px - (box.left + box.ox);
  const dy = py - (box.top + box.oy);
  const scale = Math.max(TINY, num(pin.scale, 1));
  const ux = dx / (scale * flip(pin.flipX));
  const uy = dy / (scale * flip(pin.flipY));
  const t = (num(pin.rotation) * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  return { x: box.ox + cos * ux + sin * uy, y: box.oy - sin * ux + cos * uy, box };
}

// Host-logical point inside the pin box under the page point, clamped to the
// box: the origin of a wheel zoom.
export function pinLocalPoint(pin, hostBounds, s, px, py) {
  const q = unproject(pin, hostBounds, s, px, py);
  return {
    x: clamp(q.x / Math.max(TINY, s.sx), 0, num(pin.bounds.width)),
    y: clamp(q.y / Math.max(TINY, s.sy), 0, num(pin.bounds.height)),
  };
}

// The picture is drawn "contain" in its box: the largest centred rectangle
// of the image's shape. Answers that rectangle in page pixels of the box.
export function containRect(boxWidth, boxHeight, imageWidth, imageHeight) {
  const w = Math.max(1, num(imageWidth, 1));
  const h = Math.max(1, num(imageHeight, 1));
  const k = Math.max(TINY, Math.min(boxWidth / w, boxHeight / h));
  return { x: (boxWidth - w * k) / 2, y: (boxHeight - h * k) / 2, k };
}

// Image pixel under the page point, not clamped: where the annotation layer
// takes a press. Works for any rotation and flip, and for a box whose shape
// differs from the picture's after a resize.
export function pinLayerPoint(pin, hostBounds, s, px, py) {
  const q = unproject(pin, hostBounds, s, px, py);
  const fit = containRect(q.box.width, q.box.height, pin.width, pin.height);
  return { x: (q.x - fit.x) / fit.k, y: (q.y - fit.y) / fit.k };
}

// Image pixel under the page point, clamped into the image: the magnifier's
// point.
export function pinImagePoint(pin, hostBounds, s, px, py) {
  const p = pinLayerPoint(pin, hostBounds, s, px, py);
  return {
    x: clamp(p.x, 0, Math.max(0, num(pin.width) - 1)),
    y: clamp(p.y, 0, Math.max(0, num(pin.height) - 1)),
  };
}

// Image pixels per page pixel as the pin shows its picture.
export function layerPixelsPerPagePixel(pin, hostBounds, s) {
  const box = pageBox(pin, hostBounds, s);
  const fit = containRect(box.width, box.height, pin.width, pin.height);
  return 1 / (fit.k * Math.max(TINY, num(pin.scale, 1)));
}

// Edge letters under the point for an on-screen box {left, top, right,
// bottom}: the vertical letter, then the horizontal one; "" for a move.
export function edgeAt(box, x, y) {
  let v = '';
  if (Math.abs(y - box.top) <= EDGE_BAND) v = 'n';
  else if (Math.abs(box.bottom - y) <= EDGE_BAND) v = 's';
  let h = '';
  if (Math.abs(x - box.left) <= EDGE_BAND) h = 'w';
  else if (Math.abs(box.right - x) <= EDGE_BAND) h = 'e';
  return v + h;
}

const CURSORS = {
  '': 'move', n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
  ne: 'nesw-resize', sw: 'nesw-resize', nw: 'nwse-resize', se: 'nwse-resize',
};
export const cursorForEdge = (edge) => CURSORS[edge] ?? 'move';

// The menu at the pointer, kept 4 px inside the window.
export function placeMenu(x, y, menuWidth, menuHeight, windowWidth, windowHeight) {
  return {
    left: Math.max(4, Math.min(x, windowWidth - menuWidth - 4)),
    top: Math.max(4, Math.min(y, windowHeight - menuHeight - 4)),
  };
}
