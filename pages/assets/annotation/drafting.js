// Drafting rules shared by the overlay's annotation editor and the pin
// editor: how a gesture becomes a shape, and the style clamps.
import { shapeBounds } from './shapes.js';

export const DEFAULT_STYLE = Object.freeze({ color: '#ff3b30', width: 4, opacity: 1 });
export const ROTATION_HANDLE_DISTANCE = 24;
export const ROTATION_HIT_RADIUS = 12;

const RECT_TOOLS = new Set(['rect', 'ellipse', 'mosaic', 'blur']);

export const textFontSize = (style) => Math.max(16, 4 * style.width);
export const markerWidth = (width) => Math.max(8, 3 * width);
const distance = (a, b) => Math.hypot(b.x - a.x, b.y - a.y);

// Shift: a square box for rect and ellipse, the nearest 45° for line and arrow.
export function constrainEnd(tool, anchor, pointer) {
  const dx = pointer.x - anchor.x;
  const dy = pointer.y - anchor.y;
  if (tool === 'rect' || tool === 'ellipse') {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    return { x: anchor.x + (dx < 0 ? -side : side), y: anchor.y + (dy < 0 ? -side : side) };
  }
  if (tool === 'line' || tool === 'arrow') {
    const length = Math.hypot(dx, dy);
    if (length === 0) return { ...pointer };
    const step = Math.PI / 4;
    const angle = Math.round(Math.atan2(dy, dx) / step) * step;
    return { x: anchor.x + length * Math.cos(angle), y: anchor.y + length * Math.sin(angle) };
  }
  return { ...pointer };
}

export function draftShape(id, tool, anchor, end, style) {
  const base = { id, kind: tool, color: style.color, width: style.width, opacity: style.opacity };
  if (RECT_TOOLS.has(tool)) {
    return {
      ...base,
      rect: { x: Math.min(anchor.x, end.x), y: Math.min(anchor.y, end.y), width: Math.abs(end.x - anchor.x), height: Math.abs(end.y - anchor.y) },
    };
  }
  if (tool === 'line' || tool === 'arrow') return { ...base, start: { ...anchor }, end: { ...end } };
  if (tool === 'marker') return { ...base, opacity: 0.35, width: markerWidth(style.width), points: [{ ...anchor }, { ...end }] };
  return { ...base, kind: 'pen', points: [{ ...anchor }, { ...end }] };
}

// The overlay's rule of which drafts are kept.
export function isMeaningfulShape(shape) {
  const b = shapeBounds(shape);
  switch (shape.kind) {
    case 'pen':
    case 'marker':
    case 'polyline':
      return (shape.points?.length ?? 0) >= 2 && Math.max(b.width, b.height) >= 2;
    case 'line':
    case 'arrow':
      return distance(shape.start, shape.end) >= 2;
    case 'text':
      return String(shape.text ?? '').trim() !== '';
    default:
      return b.width >= 2 && b.height >= 2;
  }
}

// The pin's rule: the larger side of the bounds is at least 2 pixels.
export function isMeaningfulPinShape(shape) {
  if (shape.kind === 'text') return String(shape.text ?? '').trim() !== '';
  const b = shapeBounds(shape);
  return Math.max(b.width, b.height) >= 2;
}

export function normalizeWidth(value) {
  const n = typeof value === 'number' ? value : Number.NaN;
  if (!Number.isFinite(n)) return 4;
  return Math.min(32, Math.max(1, Math.round(n)));
}

export function normalizeOpacity(value) {
  const n = typeof value === 'number' ? value : Number.NaN;
  if (!Number.isFinite(n)) return 1;
  return Math.min(1, Math.max(0.1, n));
}

// The pointer must lie at least 1 pixel from the last point.
export function appendPoint(points, p, minDistance = 1) {
  const last = points[points.length - 1];
  if (last && distance(last, p) < minDistance) return false;
  points.push({ ...p });
  return true;
}

// Removes points less than 1 pixel from the point before them.
export function dedupePoints(points) {
  const out = [];
  for (const p of points) {
    if (out.length && distance(out[out.length - 1], p) < 1) continue;
    out.push({ ...p });
  }
  return out;
}

// The topmost shape whose bounds grown by the margin contain the point.
export function eraserTarget(shapes, p, margin) {
  for (let i = shapes.length - 1; i >= 0; i -= 1) {
    const b = shapeBounds(shapes[i]);
    if (p.x >= b.x - margin && p.x <= b.x + b.width + margin && p.y >= b.y - margin && p.y <= b.y + b.height + margin) {
      return shapes[i];
    }
  }
  return null;
}

const textCentre = (text) => ({ x: text.rect.x + text.rect.width / 2, y: text.rect.y + text.rect.height / 2 });

export function textRotationHandle(text) {
  const c = textCentre(text);
  const theta = ((text.rotation ?? 0) * Math.PI) / 180;
  return { x: c.x + ROTATION_HANDLE_DISTANCE * Math.sin(theta), y: c.y - ROTATION_HANDLE_DISTANCE * Math.cos(theta) };
}

// Inside a text's box, edges included; the pointer is turned back by the
// text's rotation about its centre.
export function inTextBounds(p, text) {
  const c = textCentre(text);
  const theta = (-(text.rotation ?? 0) * Math.PI) / 180;
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  const x = c.x + dx * Math.cos(theta) - dy * Math.sin(theta);
  const y = c.y + dx * Math.sin(theta) + dy * Math.cos(theta);
  const r = text.rect;
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

export const inTextRotationHandle = (p, text) => distance(p, textRotationHandle(text)) <= ROTATION_HIT_RADIUS;

export function topmostTextAt(shapes, p) {
  for (let i = shapes.length - 1; i >= 0; i -= 1) {
    if (shapes[i].kind === 'text' && inTextBounds(p, shapes[i])) return shapes[i];
  }
  return null;
}

export const angleDegrees = (centre, p) => (Math.atan2(p.y - centre.y, p.x - centre.x) * 180) / Math.PI;

export function rotationFor(rotating, p, shift) {
  if (shift) return 0;
  const raw = (rotating.original ?? 0) + angleDegrees(rotating.center, p) - rotating.startAngle;
  const r = raw % 360;
  return r < 0 ? r + 360 : r;
}

export { textCentre };
