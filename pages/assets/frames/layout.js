// Fits an image into a frame's screen. The screen never shrinks below its
// native size, grows until the image fits 1:1, and the whole result is
// capped at MAX_FRAMED_SIDE on its longer side.
import { CAPTION_BAND_RATIO, MAX_FRAMED_SIDE } from './definitions.js';

export function frameLayout(frame, imageWidth, imageHeight) {
  const W = Math.max(1, imageWidth);
  const H = Math.max(1, imageHeight);
  const { viewBox, screen } = frame;
  const band = Math.round(viewBox.width * CAPTION_BAND_RATIO);
  const totalHeight = viewBox.height + band;
  const s = Math.min(
    Math.max(1, W / screen.width, H / screen.height),
    MAX_FRAMED_SIDE / Math.max(viewBox.width, totalHeight),
  );
  const scaled = {
    x: screen.x * s, y: screen.y * s, width: screen.width * s, height: screen.height * s, radius: screen.radius * s,
  };
  const g = Math.min(scaled.width / W, scaled.height / H);
  const w = Math.round(W * g);
  const h = Math.round(H * g);
  const c = Math.min(1, w / scaled.width, h / scaled.height);
  const width = Math.round(viewBox.width * s);
  const height = Math.round(totalHeight * s);
  const captionSize = Math.round(band * s * 0.42);
  return {
    scale: s,
    width,
    height,
    screen: scaled,
    image: {
      x: Math.round(scaled.x + (scaled.width - w) / 2),
      y: Math.round(scaled.y + (scaled.height - h) / 2),
      width: w,
      height: h,
      radius: Math.min(scaled.radius * c, w / 3, h / 3),
    },
    frameImageHeight: Math.round((viewBox.height * width) / viewBox.width),
    caption: {
      size: captionSize,
      baseline: height - Math.round(band * s * 0.3),
      letterSpacing: Math.max(1, Math.round(captionSize * 0.08)),
    },
  };
}
