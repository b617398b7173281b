// Composing annotated images at full pixel resolution: the overlay's output
// (copy, save, print), a pin's output, and the copy probe that tells the back
// end's test report which pixel the annotations changed.
import { applyRegionEffects } from './effects.js';
import { drawShapes } from './draw.js';
import { shapeBounds, shapeProbePoint } from './shapes.js';
import { context2d, createScratchCanvas } from './scratch.js';

// Hot-spot-relative vertices of the captured pointer, in units of its size.
const POINTER_OUTLINE = [[0, 0], [0, 1], [0.28, 0.7], [0.48, 1.08], [0.68, 0.98], [0.48, 0.62], [0.85, 0.62]];

export const pointerSize = (kx, ky) => Math.max(12, 7 * (kx + ky));

export function drawCapturedPointer(ctx, x, y, kx = 1, ky = 1) {
  const s = pointerSize(kx, ky);
  ctx.save();
  ctx.beginPath();
  POINTER_OUTLINE.forEach(([px, py], i) => {
    if (i === 0) ctx.moveTo(x + px * s, y + py * s);
    else ctx.lineTo(x + px * s, y + py * s);
  });
  ctx.closePath();
  ctx.fillStyle = '#ffffff';
  ctx.fill();
  ctx.strokeStyle = '#111111';
  ctx.lineWidth = Math.max(1, s / 7);
  ctx.stroke();
  ctx.restore();
}

// The box drawCapturedPointer paints into, with room for its stroke and the
// miters of its sharp corners (at most miterLimit 10 half line widths).
export function capturedPointerBounds(x, y, kx = 1, ky = 1) {
  const s = pointerSize(kx, ky);
  const pad = 5 * Math.max(1, s / 7) + 1;
  const xs = POINTER_OUTLINE.map(([px]) => x + px * s);
  const ys = POINTER_OUTLINE.map(([, py]) => y + py * s);
  const left = Math.min(...xs) - pad;
  const top = Math.min(...ys) - pad;
  return { x: left, y: top, width: Math.max(...xs) + pad - left, height: Math.max(...ys) + pad - top };
}

// Left and top edges inclusive, right and bottom exclusive.
export function pointInSelection(point, sel) {
  return point.x >= sel.x && point.y >= sel.y && point.x < sel.x + sel.width && point.y < sel.y + sel.height;
}

export const outputSize = (sel) => ({
  width: Math.max(1, Math.round(sel.width)),
  height: Math.max(1, Math.round(sel.height)),
});

// The overlay's composed selection. `image` is the frozen display image,
// `imageScale` its physical pixels per image pixel ({x, y}); `shapes` the
// store's committed shapes; `pointer` {x, y, kx, ky} when the captured
// pointer is shown. Answers null when no 2D context can be had: the action
// is then not performed.
export function composeAnnotatedImage({ image, imageScale = { x: 1, y: 1 }, selection, shapes, pointer = null, like }) {
  const size = outputSize(selection);
  const canvas = createScratchCanvas(like, size.width, size.height);
  const ctx = context2d(canvas);
  if (!ctx) return null;
  ctx.drawImage(
    image,
    selection.x / imageScale.x, selection.y / imageScale.y,
    selection.width / imageScale.x, selection.height / imageScale.y,
    0, 0, size.width, size.height,
  );
  applyRegionEffects(ctx, shapes);
  drawShapes(ctx, shapes);
  if (pointer && pointInSelection(pointer, selection)) {
    drawCapturedPointer(ctx, pointer.x - selection.x, pointer.y - selection.y, pointer.kx ?? 1, pointer.ky ?? 1);
  }
  return canvas;
}

// A pin's output. A layer that paints its own base image is encoded as it
// is; a pin's transparent layer goes over the picture stretched to the
// layer's size, or alone when that canvas has no 2D context.
export function composePinImage(layer, image, layerPaintsBase) {
  if (layerPaintsBase) return layer.toDataURL('image/png');
  const canvas = createScratchCanvas(layer, layer.width, layer.height);
  const ctx = context2d(canvas);
  if (!ctx) return layer.toDataURL('image/png');
  ctx.drawImage(image, 0, 0, layer.width, layer.height);
  ctx.drawImage(layer, 0, 0);
  return canvas.toDataURL('image/png');
}

// Points the probe looks at for one shape, in order.
export function probePoints(shape) {
  const points = [shapeProbePoint(shape)];
  if (shape.kind === 'mosaic' || shape.kind === 'blur') {
    const b = shapeBounds(shape);
    for (let j = 1; j <= 5; j += 1) {
      for (let i = 1; i <= 5; i += 1) points.push({ x: b.x + (b.width * i) / 6, y: b.y + (b.height * j) / 6 });
    }
  }
  return points;
}

const clampInt = (v, max) => Math.min(Math.max(0, Math.round(v)), Math.max(0, max));

// The first pixel the annotations changed. readSource(x, y) reads the frozen
// image at display coordinates and answers {r, g, b} or nothing;
// readOutput(x, y) reads the composed image and answers {r, g, b, a}.
export function buildPixelProbe({ shapes, width, height, corner, readSource, readOutput }) {
  for (const shape of shapes) {
    for (const point of probePoints(shape)) {
      const x = clampInt(point.x, Math.round(width) - 1);
      const y = clampInt(point.y, Math.round(height) - 1);
      const src = readSource(Math.round(corner.x + x), Math.round(corner.y + y));
      if (!src) continue;
      const out = readOutput(x, y);
      const before = [src.r, src.g, src.b, 255];
      const after = [out.r, out.g, out.b, out.a];
      if (before.some((v, k) => v !== after[k])) return { x, y, before, after };
    }
  }
  return null;
}

// Reader over a canvas for buildPixelProbe: one getImageData for all reads.
export function canvasPixelReader(canvas) {
  const ctx = context2d(canvas);
  const { width, height } = canvas;
  const data = ctx.getImageData(0, 0, width, height).data;
  return (x, y) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return null;
    const i = (y * width + x) * 4;
    return { r: data[i], g: data[i + 1], b: data[i + 2], a: data[i + 3] };
  };
}
