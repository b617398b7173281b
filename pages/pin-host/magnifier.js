// SPDX-License-Identifier: MIT
// The page's pixel magnifier over the current pin. It samples an 11 × 11
// block of the picture with the annotations over it, as the pin shows it at
// full opacity, and draws it with the shared Magnifier.
import {
  MAGNIFIER_BOX, MAGNIFIER_CELLS, MAGNIFIER_ZOOM, Magnifier, colorText, panelWidth, positionText,
} from '../assets/toolbar/magnifier.js';
import { formatColor } from '../assets/toolbar/color.js';
import { nextColorFormat } from '../assets/toolbar/keyboard.js';

const HALF = (MAGNIFIER_CELLS - 1) / 2;
// The lens frame's stroke reaches this far outside its box.
const FRAME = 3;

function context2d(canvas, options) {
  try {
    return canvas.getContext('2d', options) ?? null;
  } catch {
    return null;
  }
}

export class PinMagnifier {
  // onBox(): after the drawn box (`box`, page pixels, null when nothing is
  // drawn) changed.
  constructor(doc, root, onBox = () => {}) {
    this.root = root;
    this.onBox = onBox;
    this.box = null;
    this.canvas = doc.createElement('canvas');
    this.canvas.className = 'magnifier-overlay';
    root.appendChild(this.canvas);
    this.sampler = doc.createElement('canvas');
    this.sampler.width = MAGNIFIER_CELLS;
    this.sampler.height = MAGNIFIER_CELLS;
    // Read back on every repaint.
    this.sampleCtx = context2d(this.sampler, { willReadFrequently: true });
    this.lens = new Magnifier();
    this.on = false;
    this.format = 'hex';
    this.lastText = '';
    this.point = { x: -1, y: -1 };
    this.anchor = { x: -1, y: -1 };
    this.origin = { x: 0, y: 0 };
  }

  #clear(ctx) {
    ctx?.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.#setBox(null);
  }

  #setBox(box) {
    const same = box === this.box || (box && this.box && ['x', 'y', 'width', 'height'].every((k) => box[k] === this.box[k]));
    this.box = box;
    if (!same) this.onBox();
  }

  // view: the current pin's view, or null.
  redraw(view) {
    const w = Math.max(1, this.root.clientWidth);
    const h = Math.max(1, this.root.clientHeight);
    if (this.canvas.width !== w) this.canvas.width = w;
    if (this.canvas.height !== h) this.canvas.height = h;
    const ctx = context2d(this.canvas);
    if (!view || !this.on || this.point.x < 0 || !ctx || !this.sampleCtx) {
      this.#clear(ctx);
      return;
    }
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.origin = { x: Math.round(this.point.x) - HALF, y: Math.round(this.point.y) - HALF };
    this.#sample(view);
    const read = (x, y) => this.sampleColor(view, x, y);
    const at = this.lens.draw(
      ctx, this.sampler, read, this.point.x, this.point.y,
      this.canvas.width, this.canvas.height, this.format, this.origin, this.anchor,
    );
    this.lastText = this.lens.lastText;
    // The lens and its text panel, which is wider than the lens for long texts.
    const X = Math.round(this.point.x);
    const Y = Math.round(this.point.y);
    const width = Math.max(MAGNIFIER_ZOOM, panelWidth(ctx, positionText(X, Y), colorText(read(X, Y), this.format)));
    this.#setBox({ x: at.x - FRAME, y: at.y - FRAME, width: width + 2 * FRAME, height: MAGNIFIER_BOX.height + 2 * FRAME });
  }

  #sample(view) {
    const s = this.sampleCtx;
    const n = MAGNIFIER_CELLS;
    const { x, y } = this.origin;
    s.clearRect(0, 0, n, n);
    const img = view.image;
    try {
      if (img.complete && img.naturalWidth > 0) s.drawImage(img, x, y, n, n, 0, 0, n, n);
      if (view.canvas.width > 0 && view.canvas.height > 0) s.drawImage(view.canvas, x, y, n, n, 0, 0, n, n);
    } catch {
      // A picture that failed to decode leaves the block empty.
    }
  }

  // {r, g, b} of the image pixel (x, y) as sampled, or null.
  sampleColor(view, x, y) {
    if (!view || !this.sampleCtx) return null;
    if (!(x >= 0 && x < view.canvas.width && y >= 0 && y < view.canvas.height)) return null;
    const cx = Math.round(x) - this.origin.x;
    const cy = Math.round(y) - this.origin.y;
    if (cx < 0 || cy < 0 || cx >= MAGNIFIER_CELLS || cy >= MAGNIFIER_CELLS) return null;
    const [r, g, b] = this.sampleCtx.getImageData(cx, cy, 1, 1).data;
    return { r, g, b };
  }

  // The colour under the magnifier as the clipboard text, or null.
  colorText(view) {
    const pixel = this.sampleColor(view, this.point.x, this.point.y);
    return pixel ? formatColor(pixel.r, pixel.g, pixel.b, this.format) : null;
  }

  toggle() {
    this.on = !this.on;
  }

  toggleFormat() {
    this.format = nextColorFormat(this.format);
  }

  reset() {
    this.on = false;
    this.lastText = '';
    this.#clear(context2d(this.canvas));
  }
}
