// The stage in pieces. While the window shows the dimmed picture and the
// selection itself (its cut-out), the page's pixels show only inside its
// keep-out boxes: the stage is then held as one small canvas a box, laid
// over the box, instead of a canvas as large as the view. The engine paints
// a view-sized canvas whole in the first frame after the window maps, most
// of that frame at 4K; a few small boxes cost next to nothing. Boxes are
// stage pixels, the tiles' places page pixels.

import { opaqueContext } from './frozen-picture.js';

// The class of a tile's canvas: they lie right after the stage, under the
// page's panels.
export const STAGE_TILE_CLASS = 'stage-tile';

const keyOf = (b) => `${b.x},${b.y},${b.width},${b.height}`;

export class StageTiles {
  // kx, ky: stage pixels a page pixel.
  constructor(doc, stage, kx, ky) {
    this.doc = doc;
    this.stage = stage;
    this.kx = kx;
    this.ky = ky;
    this.tiles = new Map();
    // Tiles out of use, hidden. A tile stays in the page once placed: the
    // engine repaints the whole view for an element put in or taken out,
    // and a moving magnifier or a growing badge changes its box every frame.
    this.spare = [];
  }

  // Shows a tile for each entry's box ({box, parts}, see keepOutParts) and
  // none elsewhere. paint(ctx, box, part) draws the stage inside one part
  // into a tile whose canvas starts at the box's corner: a tile kept from the
  // last frame takes the entry's parts, a new one its whole box. Returns the
  // parts painted.
  show(entries, paint) {
    const next = new Map();
    const painted = [];
    for (const { box, parts } of entries) {
      const key = keyOf(box);
      if (next.has(key)) continue;
      const kept = this.tiles.get(key);
      this.tiles.delete(key);
      const tile = kept ?? this.place(box);
      next.set(key, tile);
      for (const part of kept ? parts : [box]) {
        paint(tile.ctx, box, part);
        painted.push(part);
      }
    }
    for (const gone of this.tiles.values()) this.hide(gone);
    this.tiles = next;
    return painted;
  }

  place(box) {
    const tile = this.spare.pop() ?? this.newTile();
    const { canvas } = tile;
    canvas.width = box.width;
    canvas.height = box.height;
    canvas.dataset.x = String(box.x);
    canvas.dataset.y = String(box.y);
    Object.assign(canvas.style, {
      left: `${box.x / this.kx}px`,
      top: `${box.y / this.ky}px`,
      width: `${box.width / this.kx}px`,
      height: `${box.height / this.ky}px`,
      visibility: '',
    });
    return tile;
  }

  newTile() {
    const canvas = this.doc.createElement('canvas');
    canvas.className = STAGE_TILE_CLASS;
    const ctx = opaqueContext(canvas);
    this.stage.after(canvas);
    return { canvas, ctx };
  }

  hide(tile) {
    tile.canvas.style.visibility = 'hidden';
    this.spare.push(tile);
  }

  // The stage is painted whole from now on: the tiles go, buffers and all.
  remove() {
    for (const { canvas } of [...this.tiles.values(), ...this.spare]) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.remove();
    }
    this.tiles.clear();
    this.spare = [];
  }
}
