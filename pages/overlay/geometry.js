// Selection geometry in stage pixels (the display's physical pixels, origin
// at its top-left corner). Everything here is pure and keeps fractions; only
// wholePixelRect rounds, for the rectangles the back end receives.

export const HANDLE_TOLERANCE = 6; // page pixels
export const PRESS_SLOP = 8; // page pixels
export const MIN_REGION = 2; // stage pixels, each way

export const emptyRectAt = (p) => ({ x: p.x, y: p.y, width: 0, height: 0 });
export const copyRect = (r) => (r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null);

export function rectFromCorners(a, b) {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

export function rectFromEdges(left, top, right, bottom) {
  return rectFromCorners({ x: left, y: top }, { x: right, y: bottom });
}

// A moved selection stops at the edge with its size kept; a larger one is cut.
export function clampRect(r, W, H) {
  const width = Math.min(Math.max(r.width, 0), W);
  const height = Math.min(Math.max(r.height, 0), H);
  return {
    x: Math.min(Math.max(r.x, 0), W - width),
    y: Math.min(Math.max(r.y, 0), H - height),
    width,
    height,
  };
}

export function hitTestSelection(rect, p, tol) {
  if (!rect) return 'new';
  const right = rect.x + rect.width;
  const bottom = rect.y + rect.height;
  const nl = Math.abs(p.x - rect.x) <= tol;
  const nr = Math.abs(p.x - right) <= tol;
  const nt = Math.abs(p.y - rect.y) <= tol;
  const nb = Math.abs(p.y - bottom) <= tol;
  if (nl && nt) return 'nw';
  if (nr && nt) return 'ne';
  if (nl && nb) return 'sw';
  if (nr && nb) return 'se';
  if (nt) return 'n';
  if (nb) return 's';
  if (nl) return 'w';
  if (nr) return 'e';
  if (p.x > rect.x && p.x < right && p.y > rect.y && p.y < bottom) return 'move';
  return 'new';
}

const CURSORS = {
  new: 'crosshair', move: 'move', n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
  ne: 'nesw-resize', sw: 'nesw-resize', nw: 'nwse-resize', se: 'nwse-resize',
};
export const cursorForHandle = (handle) => CURSORS[handle] ?? 'crosshair';

export function resizeSelection(base, handle, dx, dy) {
  let left = base.x;
  let top = base.y;
  let right = base.x + base.width;
  let bottom = base.y + base.height;
  if (handle.includes('n')) top += dy;
  if (handle.includes('s')) bottom += dy;
  if (handle.includes('e')) right += dx;
  if (handle.includes('w')) left += dx;
  return rectFromEdges(left, top, right, bottom);
}

// The unclamped selection a drag gives for pointer p.
export function dragGeometry(drag, p) {
  if (drag.handle === 'new') return rectFromCorners(drag.anchor, p);
  const dx = p.x - drag.anchor.x;
  const dy = p.y - drag.anchor.y;
  if (drag.handle === 'move') return { ...drag.base, x: drag.base.x + dx, y: drag.base.y + dy };
  return resizeSelection(drag.base, drag.handle, dx, dy);
}

const ARROWS = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };
export const isArrowKey = (key) => Object.hasOwn(ARROWS, key);

export function moveRect(r, key, W, H) {
  const [dx, dy] = ARROWS[key];
  return clampRect({ ...r, x: r.x + dx, y: r.y + dy }, W, H);
}

// Ctrl grows the named edge outwards, Shift shrinks it inwards.
export function nudgeEdge(r, key, grow, W, H) {
  const d = grow ? 1 : -1;
  let left = r.x;
  let top = r.y;
  let right = r.x + r.width;
  let bottom = r.y + r.height;
  if (key === 'ArrowUp') top -= d;
  else if (key === 'ArrowDown') bottom += d;
  else if (key === 'ArrowLeft') left -= d;
  else if (key === 'ArrowRight') right += d;
  return clampRect(rectFromEdges(left, top, right, bottom), W, H);
}

// The whole-pixel rectangle the back end receives: the edges are rounded
// (halves upward) and then kept inside the display, so a selection that
// touches the far edge never asks for a pixel beyond it.
export function wholePixelRect(r, W, H) {
  const round = (v) => Math.floor(v + 0.5);
  const left = Math.min(Math.max(round(r.x), 0), W);
  const top = Math.min(Math.max(round(r.y), 0), H);
  const right = Math.min(Math.max(round(r.x + r.width), left), W);
  const bottom = Math.min(Math.max(round(r.y + r.height), top), H);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// Left and top inclusive, right and bottom exclusive.
export const rectContains = (r, p) => p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
export const area = (r) => r.width * r.height;
