// Which parts of the stage a new frame changes. A dragged selection moves two
// edges a few pixels per frame; repainting only those strips (and the badge
// and the magnifier that moved) keeps a frame far cheaper than a full-screen
// image copy and dim. Rectangles are stage pixels and may hold fractions.

import { area, rectFromEdges } from './geometry.js';

// The common part of two rectangles, or null (also when either is null).
export const intersect = (a, b) => {
  if (!a || !b) return null;
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
};

const sameRect = (a, b) => (a === b) || (!!a && !!b
  && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

// The parts of a outside b, at most four bands.
export function rectDifference(a, b) {
  const i = intersect(a, b);
  if (!i) return [a];
  const out = [];
  const aBottom = a.y + a.height;
  const iBottom = i.y + i.height;
  if (i.y > a.y) out.push({ x: a.x, y: a.y, width: a.width, height: i.y - a.y });
  if (iBottom < aBottom) out.push({ x: a.x, y: iBottom, width: a.width, height: aBottom - iBottom });
  if (i.x > a.x) out.push({ x: a.x, y: i.y, width: i.x - a.x, height: i.height });
  const iRight = i.x + i.width;
  if (iRight < a.x + a.width) out.push({ x: iRight, y: i.y, width: a.x + a.width - iRight, height: i.height });
  return out;
}

// The four strips of a frame w wide inside r.
export function frameBands(r, w) {
  const inner = Math.max(0, r.height - 2 * w);
  return [
    { x: r.x, y: r.y, width: r.width, height: Math.min(w, r.height) },
    { x: r.x, y: r.y + r.height - Math.min(w, r.height), width: r.width, height: Math.min(w, r.height) },
    { x: r.x, y: r.y + w, width: Math.min(w, r.width), height: inner },
    { x: r.x + r.width - Math.min(w, r.width), y: r.y + w, width: Math.min(w, r.width), height: inner },
  ].filter((b) => b.width > 0 && b.height > 0);
}

// Grown by `pad` and rounded out to whole pixels, inside the W × H stage:
// anti-aliased edges touch the pixels either side of a fractional edge.
export function wholeOutward(r, pad, W, H) {
  const x = Math.max(0, Math.floor(r.x - pad));
  const y = Math.max(0, Math.floor(r.y - pad));
  const right = Math.min(W, Math.ceil(r.x + r.width + pad));
  const bottom = Math.min(H, Math.ceil(r.y + r.height + pad));
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

// Whether a frame can be painted over the last one in parts: both show the
// same picture and pointer, and neither has annotations or editor handles.
export function paintableInParts(previous, next) {
  return !!previous && previous.img === next.img && previous.pointer === next.pointer
    && previous.W === next.W && previous.H === next.H && !previous.decorated && !next.decorated;
}

// The whole-pixel regions of the stage that differ between two frames, each
// {hole, selected, frameWidth, badge, magnifier} (null members for absent
// parts). The hole is the undimmed selection or highlight; its frame, badge
// and magnifier boxes hold everything they paint.
export function changedRegions(previous, next, W, H) {
  const changed = [];
  const a = previous.hole;
  const b = next.hole;
  if (!sameRect(a, b) || previous.selected !== next.selected) {
    if (!a || !b) {
      changed.push(a ?? b);
    } else {
      changed.push(...rectDifference(a, b), ...rectDifference(b, a));
      const was = frameBands(a, previous.frameWidth);
      const now = frameBands(b, next.frameWidth);
      if (previous.selected !== next.selected || was.length !== now.length) {
        changed.push(...was, ...now);
      } else {
        // A band that keeps its place keeps its pixels: only what it lost or
        // gained changes.
        was.forEach((band, i) => changed.push(...rectDifference(band, now[i]), ...rectDifference(now[i], band)));
      }
    }
  }
  for (const key of ['badge', 'magnifier']) {
    const was = previous[key];
    const now = next[key];
    if (sameRect(was, now) && was?.key === now?.key) continue;
    if (was) changed.push(was);
    if (now) changed.push(now);
  }
  return changed.map((r) => wholeOutward(r, 1, W, H)).filter(Boolean);
}

// At most `limit` rectangles covering the same pixels: the pair whose joint
// box adds the least area is joined until few enough remain. The engine
// copies a frame's changed boxes to the screen one by one only while there
// are few of them; past ten it copies the one box around them all, which for
// a dragged selection is most of the screen.
export function mergeRegions(regions, limit) {
  const out = regions.slice();
  const box = (a, b) => rectFromEdges(Math.min(a.x, b.x), Math.min(a.y, b.y),
    Math.max(a.x + a.width, b.x + b.width), Math.max(a.y + a.height, b.y + b.height));
  while (out.length > Math.max(1, limit)) {
    let best = null;
    for (let i = 0; i < out.length; i++) {
      for (let j = i + 1; j < out.length; j++) {
        const joined = box(out[i], out[j]);
        const cost = area(joined) - area(out[i]) - area(out[j]);
        if (!best || cost < best.cost) best = { i, j, joined, cost };
      }
    }
    out.splice(best.j, 1);
    out[best.i] = best.joined;
  }
  return out;
}
