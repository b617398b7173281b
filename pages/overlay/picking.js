// Window and user-interface element picking, in stage pixels.
import { area, rectContains } from './geometry.js';

export const ICON_LIMIT = 32;
export const GROWTH_LIMIT = 4;

const TEXT_LIKE = new Set(['ControlType.Text', 'ControlType.Group']);
const CONTAINERS = new Set(['ControlType.Window', 'ControlType.Pane', 'ControlType.Document']);

// The topmost window containing the point: the list is in stacking order,
// topmost first, so a smaller window hidden behind it is never picked. The
// back end reads the elements of the same window.
export function detectWindowAt(windowRects, p, mode) {
  if (mode === 'off') return null;
  return (windowRects ?? []).find((r) => rectContains(r, p)) ?? null;
}

export const windowKey = (r) => (r ? `${r.x},${r.y},${r.width},${r.height}` : 'none');

// The elements containing the point, smallest first (a stable sort keeps
// the back end's order among equal areas).
export function elementsAt(elements, p) {
  return (elements ?? []).filter((e) => e?.rect && rectContains(e.rect, p))
    .map((e, i) => ({ e, i }))
    .sort((a, b) => area(a.e.rect) - area(b.e.rect) || a.i - b.i)
    .map(({ e }) => e);
}

export function refineElementPick(list) {
  let t = list[0];
  const second = list[1];
  if (t.controlType === 'ControlType.Image' && t.rect.width <= ICON_LIMIT && t.rect.height <= ICON_LIMIT
    && second && !TEXT_LIKE.has(second.controlType) && !CONTAINERS.has(second.controlType)) {
    return second;
  }
  for (let i = 1; TEXT_LIKE.has(t.controlType) && i < list.length; i += 1) {
    const n = list[i];
    if (CONTAINERS.has(n.controlType)) break;
    // The growth limit is checked before an enclosing control is taken, so a
    // text in a far larger list item stays the text.
    if (n.rect.width > GROWTH_LIMIT * t.rect.width || n.rect.height > GROWTH_LIMIT * t.rect.height) break;
    if (!TEXT_LIKE.has(n.controlType)) return n;
    t = n;
  }
  return t;
}

export function pickElementAt(elements, p) {
  const list = elementsAt(elements, p);
  return list.length ? refineElementPick(list) : null;
}
