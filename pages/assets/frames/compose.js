// Paints a framed image on a new canvas: the screen colour behind, the image
// clipped to its rounded corners, the frame drawing over its edges, and the
// caption below. The corners around the device stay transparent.
import { CAPTION_COLOR, CAPTION_FAMILY, SCREEN_COLOR, frameCaption } from './definitions.js';
import { frameLayout } from './layout.js';

// Built from four corner arcs; the radius is limited to half of each side.
export function roundedRect(ctx, x, y, w, h, radius) {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

function newCanvas(width, height) {
  let canvas = null;
  if (typeof document !== 'undefined') canvas = document.createElement('canvas');
  else if (typeof OffscreenCanvas !== 'undefined') canvas = new OffscreenCanvas(width, height);
  if (canvas) {
    canvas.width = width;
    canvas.height = height;
  }
  return canvas;
}

const sizeOf = (image) => ({
  width: image.naturalWidth || image.videoWidth || image.width,
  height: image.naturalHeight || image.videoHeight || image.height,
});

export function composeFramedImage(image, frame, frameImage, language = 'en', createCanvas = newCanvas) {
  const size = sizeOf(image);
  const layout = frameLayout(frame, size.width, size.height);
  const canvas = createCanvas(layout.width, layout.height);
  const ctx = canvas?.getContext('2d');
  if (!ctx) throw new Error('canvas 2d context unavailable');

  const sc = layout.screen;
  ctx.fillStyle = SCREEN_COLOR;
  roundedRect(ctx, sc.x, sc.y, sc.width, sc.height, sc.radius);
  ctx.fill();

  const im = layout.image;
  ctx.save();
  roundedRect(ctx, im.x, im.y, im.width, im.height, im.radius);
  ctx.clip();
  ctx.drawImage(image, im.x, im.y, im.width, im.height);
  ctx.restore();

  ctx.drawImage(frameImage, 0, 0, layout.width, layout.frameImageHeight);

  const cap = layout.caption;
  ctx.save();
  ctx.fillStyle = CAPTION_COLOR;
  ctx.font = `600 ${cap.size}px ${CAPTION_FAMILY}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  if ('letterSpacing' in ctx) ctx.letterSpacing = `${cap.letterSpacing}px`;
  ctx.fillText(frameCaption(frame, language), Math.round(layout.width / 2), cap.baseline);
  if ('letterSpacing' in ctx) ctx.letterSpacing = '0px';
  ctx.restore();
  return canvas;
}

// One load per frame for the life of the page; a failed load is forgotten so
// a later call tries again.
const frameImages = new Map();

export const frameDataUrl = (frame) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(frame.svg)}`;

export function loadFrameImage(frame) {
  const cached = frameImages.get(frame.id);
  if (cached) return cached;
  const promise = new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(`frame svg failed to load: ${frame.id}`));
    img.src = frameDataUrl(frame);
  });
  promise.catch(() => {
    if (frameImages.get(frame.id) === promise) frameImages.delete(frame.id);
  });
  frameImages.set(frame.id, promise);
  return promise;
}
