// The selection shown by the window itself. An overlay window holds the
// frozen screen, dimmed, as its native background; when it offers cut-outs
// (window.__TARVIO_CUTOUT__, see pages/assets/bridge/backdrop-cutout.js), it
// can also show the selection or highlight undimmed inside its frame, from
// pixels it already holds. The page then paints only inside a few keep-out
// boxes (the size badge, the magnifier, the captured pointer, its panels):
// a dragged selection costs the page a few small boxes a frame instead of
// strips along every edge that moved. Rectangles are stage pixels.
import { intersect } from './stage-regions.js';
import { STAGE_TILE_CLASS } from './stage-tiles.js';

// Room for a panel's shadow around its box, in page pixels.
export const PANEL_SHADOW = 56;

const whole = (v) => Number.isInteger(v);
const wholeRect = (r) => whole(r.x) && whole(r.y) && whole(r.width) && whole(r.height);

// Out to whole page pixels where a page pixel is a whole number of stage
// pixels, else to whole stage pixels; inside the W × H stage. A tile then
// lies on whole page pixels: the engine shows a canvas placed or sized at a
// fraction of a page pixel a device pixel off, and the window would show the
// page's bare edge beside it.
function wholeBox(r, W, H, kx, ky) {
  const gx = Number.isInteger(kx) ? kx : 1;
  const gy = Number.isInteger(ky) ? ky : 1;
  const x = Math.max(0, Math.floor(r.x / gx) * gx);
  const y = Math.max(0, Math.floor(r.y / gy) * gy);
  const right = Math.min(W, Math.ceil((r.x + r.width) / gx) * gx);
  const bottom = Math.min(H, Math.ceil((r.y + r.height) / gy) * gy);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

const sameBox = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

// The cut-out that shows a frame as the page would paint it, or null when
// only the page can: annotations or editor marks in the selection, a picture
// other than the live one, or edges between whole pixels (the page draws
// those soft). `boxes` are the keep-out boxes (stage pixels) of what the
// page draws over the picture; kx, ky the stage pixels a page pixel.
export function cutoutFor(frame, { live, boxes, colors, kx = 1, ky = 1 }) {
  if (!live || frame.decorated) return null;
  if (!whole(frame.frameWidth)) return null;
  if (frame.hole && !wholeRect(frame.hole)) return null;
  const keepOut = boxes.map((b) => wholeBox(b, frame.W, frame.H, kx, ky)).filter(Boolean);
  return {
    hole: frame.hole ? { ...frame.hole } : null,
    frameWidth: frame.frameWidth,
    frameColor: frame.selected ? colors.selection : colors.highlight,
    keepOut,
  };
}

// What the page paints of a frame shown with a cut-out, box by box: inside
// each keep-out box, the parts that changed when the box kept out the last
// frame too, and the whole box when it is new (its pixels were the window's
// until now). Each entry is {box, parts}.
export function keepOutParts(previousCutout, cutout, changed) {
  const before = previousCutout?.keepOut ?? [];
  return cutout.keepOut.map((box) => {
    if (!before.some((b) => sameBox(b, box))) return { box, parts: [box] };
    return { box, parts: changed.map((r) => intersect(r, box)).filter(Boolean) };
  });
}

// The same parts, one list for a page that paints them all in one canvas.
export const regionsInsideKeepOut = (previousCutout, cutout, changed) =>
  keepOutParts(previousCutout, cutout, changed).flatMap((entry) => entry.parts);

// The boxes of the page's own elements over the stage (panels, toolbar,
// toasts, an open pop-up of the toolbar), in stage pixels with room for
// their shadows; null when an open dialog covers the whole page.
export function panelBoxes(doc, stage, kx, ky) {
  const boxes = [];
  for (const el of doc.body.children) {
    if (el === stage || el.classList.contains(STAGE_TILE_CLASS) || el.tagName === 'SCRIPT' || el.hidden) continue;
    if (el.tagName === 'DIALOG' && el.open) return null;
    const parts = [el, ...el.querySelectorAll('.is-open')];
    for (const part of parts) {
      const r = part.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      boxes.push({
        x: (r.left - PANEL_SHADOW) * kx,
        y: (r.top - PANEL_SHADOW) * ky,
        width: (r.width + 2 * PANEL_SHADOW) * kx,
        height: (r.height + 2 * PANEL_SHADOW) * ky,
      });
    }
  }
  return boxes;
}

// The message for the window: the cut-out, and whether the page paints in
// this frame (the window then waits for that frame to show both together).
export const cutoutMessage = (cutout, paints) => (cutout ? { ...cutout, paints } : null);
