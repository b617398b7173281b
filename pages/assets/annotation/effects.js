// Region effects: mosaic and blur act on the pixels the canvas already holds,
// so painters run them before the vector shapes.
import { blurPixels } from './blur-fallback.js';
import { context2d, createScratchCanvas } from './scratch.js';

export const mosaicBlockSize = (width) => Math.max(4, Math.round(width));
export const blurRadius = (width) => Math.max(2, Math.round(width / 2));

function hasFilterAttribute(ctx) {
  for (let proto = Object.getPrototypeOf(ctx); proto; proto = Object.getPrototypeOf(proto)) {
    const descriptor = Object.getOwnPropertyDescriptor(proto, 'filter');
    if (descriptor) return typeof descriptor.set === 'function';
  }
  return false;
}

// Whether a `filter` set on this context takes effect. The prototype must
// have a real attribute: assigning to a missing one just makes an expando
// property that echoes whatever was written. And the assignment must take:
// WebKitGTK has the attribute but ignores it on a canvas outside the
// document (it reads back "none" and draws unfiltered), so such a context
// gets the script blur instead of none at all.
export function supportsCanvasFilter(ctx) {
  if (!hasFilterAttribute(ctx)) return false;
  ctx.save();
  try {
    ctx.filter = 'blur(1px)';
    return ctx.filter !== 'none';
  } finally {
    ctx.restore();
  }
}

export function effectRegion(shape, offsetX = 0, offsetY = 0) {
  const r = shape.rect;
  return {
    x: Math.round(r.x + offsetX),
    y: Math.round(r.y + offsetY),
    width: Math.max(1, Math.round(r.width)),
    height: Math.max(1, Math.round(r.height)),
  };
}

function applyMosaic(ctx, scratch, region, shape) {
  const block = mosaicBlockSize(shape.width);
  const sw = Math.max(1, Math.ceil(region.width / block));
  const sh = Math.max(1, Math.ceil(region.height / block));
  const small = createScratchCanvas(ctx.canvas, sw, sh);
  const smallCtx = context2d(small);
  if (!smallCtx) return;
  smallCtx.imageSmoothingEnabled = false;
  smallCtx.drawImage(scratch, 0, 0, region.width, region.height, 0, 0, sw, sh);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, 0, 0, sw, sh, region.x, region.y, region.width, region.height);
}

function applyBlurInScript(ctx, scratch, scratchCtx, region, radius) {
  const pixels = scratchCtx.getImageData(0, 0, region.width, region.height).data;
  const blurred = blurPixels(pixels, region.width, region.height, radius);
  const padded = createScratchCanvas(ctx.canvas, blurred.width, blurred.height);
  const paddedCtx = context2d(padded);
  if (!paddedCtx) return;
  const image = paddedCtx.createImageData(blurred.width, blurred.height);
  image.data.set(blurred.data);
  paddedCtx.putImageData(image, 0, 0);
  ctx.drawImage(padded, region.x - blurred.pad, region.y - blurred.pad);
}

function applyBlur(ctx, scratch, scratchCtx, region, shape, options) {
  const radius = blurRadius(shape.width);
  const filterOk = options.canvasFilter ?? supportsCanvasFilter(ctx);
  if (filterOk) {
    ctx.filter = `blur(${radius}px)`;
    ctx.drawImage(scratch, region.x, region.y);
  } else {
    applyBlurInScript(ctx, scratch, scratchCtx, region, radius);
  }
}

// Applies every mosaic and blur of the list, in list order, to the canvas.
// The transform must be the identity: pass the offset instead. `options`
// is for tests: { canvasFilter: false } forces the script blur.
export function applyRegionEffects(ctx, list, offsetX = 0, offsetY = 0, options = {}) {
  for (const shape of list) {
    if (shape.kind !== 'mosaic' && shape.kind !== 'blur') continue;
    const region = effectRegion(shape, offsetX, offsetY);
    const scratch = createScratchCanvas(ctx.canvas, region.width, region.height);
    const scratchCtx = context2d(scratch);
    if (!scratchCtx) continue;
    scratchCtx.drawImage(ctx.canvas, region.x, region.y, region.width, region.height, 0, 0, region.width, region.height);
    ctx.save();
    try {
      ctx.beginPath();
      ctx.rect(region.x, region.y, region.width, region.height);
      ctx.clip();
      if (shape.kind === 'mosaic') applyMosaic(ctx, scratch, region, shape);
      else applyBlur(ctx, scratch, scratchCtx, region, shape, options);
    } finally {
      ctx.restore();
    }
  }
}
