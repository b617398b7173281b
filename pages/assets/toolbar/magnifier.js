// The pixel magnifier: an 11 × 11 source square drawn as 8 px cells, a
// readout panel under it, placed beside the anchor and kept on the canvas.
import { formatColor } from './color.js';

export const MAGNIFIER_CELLS = 11;
export const MAGNIFIER_CELL_SIZE = 8;
export const MAGNIFIER_ZOOM = MAGNIFIER_CELLS * MAGNIFIER_CELL_SIZE; // 88
export const MAGNIFIER_PANEL_HEIGHT = 84;
export const MAGNIFIER_BOX = { width: MAGNIFIER_ZOOM, height: MAGNIFIER_ZOOM + MAGNIFIER_PANEL_HEIGHT };
const GAP = 14;
const TEXT_INSET = 10;
const ROW_HEIGHT = 21;

// The hints are the same in every language.
export const MAGNIFIER_HINTS = ['按 C 复制颜色值', '按 Shift 切换 RGB/HEX'];

const FONT_POSITION = '600 14px Consolas, monospace';
const FONT_COLOR = '13px Consolas, monospace';
const FONT_HINT = '11px system-ui, sans-serif';

export function placeMagnifier(anchorX, anchorY, W, H) {
  let x = anchorX + GAP;
  let y = anchorY + GAP;
  if (x + MAGNIFIER_BOX.width > W) x = anchorX - GAP - MAGNIFIER_BOX.width;
  if (y + MAGNIFIER_BOX.height > H) y = anchorY - GAP - MAGNIFIER_BOX.height;
  // On a canvas smaller than the box the top-left corner stays visible.
  x = Math.max(0, Math.min(x, W - MAGNIFIER_BOX.width));
  y = Math.max(0, Math.min(y, H - MAGNIFIER_BOX.height));
  return { x, y };
}

export const positionText = (X, Y) => `( ${X} , ${Y} )`;

export function colorText(pixel, mode) {
  if (!pixel) return null;
  if (mode === 'rgb') return `${pixel.r}, ${pixel.g}, ${pixel.b}`;
  return formatColor(pixel.r, pixel.g, pixel.b, 'hex');
}

function measure(ctx, font, text) {
  ctx.font = font;
  return Math.ceil(ctx.measureText(text).width);
}

export function panelWidth(ctx, position, color) {
  let width = Math.max(MAGNIFIER_ZOOM, measure(ctx, FONT_POSITION, position) + 24);
  if (color !== null) width = Math.max(width, measure(ctx, FONT_COLOR, color) + 40);
  for (const hint of MAGNIFIER_HINTS) width = Math.max(width, measure(ctx, FONT_HINT, hint) + 20);
  return width;
}

// Copies the source cells that exist; cells outside the source stay as the
// target had them.
function drawCells(ctx, source, left, top, box) {
  const sw = source.naturalWidth || source.width;
  const sh = source.naturalHeight || source.height;
  const x0 = Math.max(0, left);
  const y0 = Math.max(0, top);
  const x1 = Math.min(sw, left + MAGNIFIER_CELLS);
  const y1 = Math.min(sh, top + MAGNIFIER_CELLS);
  if (x1 <= x0 || y1 <= y0) return;
  const c = MAGNIFIER_CELL_SIZE;
  ctx.drawImage(
    source, x0, y0, x1 - x0, y1 - y0,
    box.x + (x0 - left) * c, box.y + (y0 - top) * c, (x1 - x0) * c, (y1 - y0) * c,
  );
}

function strokeFrame(ctx, style, width, x, y, w, h) {
  ctx.strokeStyle = style;
  ctx.lineWidth = width;
  ctx.strokeRect(x, y, w, h);
}

export class Magnifier {
  lastText = '';

  draw(ctx, source, readPixel, x, y, canvasWidth, canvasHeight, mode, offset = { x: 0, y: 0 }, anchor = { x, y }) {
    const X = Math.round(x);
    const Y = Math.round(y);
    const box = placeMagnifier(Math.round(anchor.x), Math.round(anchor.y), canvasWidth, canvasHeight);
    const half = (MAGNIFIER_CELLS - 1) / 2;
    ctx.save();
    ctx.imageSmoothingEnabled = false;
    drawCells(ctx, source, X - half - offset.x, Y - half - offset.y, box);

    strokeFrame(ctx, '#000000', 3, box.x - 1.5, box.y - 1.5, 91, 91);
    strokeFrame(ctx, '#ffffff', 1, box.x - 0.5, box.y - 0.5, 89, 89);
    strokeFrame(ctx, '#4a9eff', 2, box.x + 41, box.y + 41, 6, 6);

    const pixel = readPixel(X, Y) ?? null;
    const position = positionText(X, Y);
    const color = colorText(pixel, mode);
    const top = box.y + MAGNIFIER_ZOOM;
    const left = box.x + TEXT_INSET;
    const row = (i) => top + ROW_HEIGHT * i + 14.5;
    const width = panelWidth(ctx, position, color);

    ctx.fillStyle = 'rgba(0, 0, 0, 0.85)';
    ctx.fillRect(box.x, top, width, MAGNIFIER_PANEL_HEIGHT);
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    ctx.font = FONT_POSITION;
    ctx.fillStyle = '#ffffff';
    ctx.fillText(position, left, row(0));
    if (pixel) {
      ctx.fillStyle = `rgb(${pixel.r}, ${pixel.g}, ${pixel.b})`;
      ctx.fillRect(left, top + 25, 13, 13);
      strokeFrame(ctx, 'rgba(255,255,255,0.6)', 1, left + 0.5, top + 25.5, 12, 12);
      ctx.font = FONT_COLOR;
      ctx.fillStyle = '#e8e8e8';
      ctx.fillText(color, left + 19, row(1));
    }
    ctx.font = FONT_HINT;
    ctx.fillStyle = 'rgba(255,255,255,0.45)';
    MAGNIFIER_HINTS.forEach((hint, i) => ctx.fillText(hint, left, row(2 + i)));
    ctx.restore();

    this.lastText = `${X},${Y} ${color ?? '-'}`;
    return box;
  }
}
