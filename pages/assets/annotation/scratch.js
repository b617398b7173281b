// Scratch canvases for region effects. They come from the target canvas's
// document when it has one, else from OffscreenCanvas (workers, tests).
export function createScratchCanvas(like, width, height) {
  const doc = like?.ownerDocument ?? (typeof document !== 'undefined' ? document : null);
  let canvas = null;
  if (doc) canvas = doc.createElement('canvas');
  else if (typeof OffscreenCanvas !== 'undefined') canvas = new OffscreenCanvas(width, height);
  if (!canvas) return null;
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export function context2d(canvas) {
  try {
    return canvas?.getContext('2d') ?? null;
  } catch {
    return null;
  }
}
