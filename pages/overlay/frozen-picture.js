// The frozen screen as the stage draws it. The program shares the display's
// pixels with this page's process and the answer names them (fs.pixels): put
// into a canvas as they are, they skip the image element's load and decode,
// most of a 4K reveal. Without them (a share that failed, an engine without
// the program's module) the page loads the PNG.
import { loadImage } from './actions.js';

// Rows read and put at a time: a band of a few hundred kilobytes that stays
// in memory, instead of a second full-screen buffer beside the canvas.
const BAND_ROWS = 64;

const sharesPixels = (win) => typeof win.tarvioReadPixels === 'function';

// The 2D context of a canvas whose pixels are all opaque (the stage and the
// pictures), which the engine then draws without blending.
export function opaqueContext(canvas) {
  const ctx = canvas.getContext('2d', { alpha: false });
  if (!ctx) throw new Error('canvas 2d context unavailable');
  return ctx;
}

function pictureCanvas(doc, width, height) {
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return { canvas, ctx: opaqueContext(canvas), width, height };
}

// A canvas at the view's device size, written once while the back end
// prepares the frozen screen (the stage, and the picture's canvas): the page
// faults of a fresh full-screen buffer (a tenth of a second at 4K) then fall
// in that wait instead of the first paint. The window is shown only after
// the first paint.
export function prepareViewCanvas(canvas, win = window) {
  const ctx = opaqueContext(canvas);
  canvas.width = Math.max(1, Math.round(win.innerWidth * win.devicePixelRatio));
  canvas.height = Math.max(1, Math.round(win.innerHeight * win.devicePixelRatio));
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  return ctx;
}

// The canvas the shared pixels go to, made while the page waits for its
// answer; null when this page cannot be given pixels.
export function preparePicture(win = window) {
  if (!sharesPixels(win)) return null;
  const canvas = win.document.createElement('canvas');
  const ctx = prepareViewCanvas(canvas, win);
  return { canvas, ctx, width: canvas.width, height: canvas.height };
}

// The shared pixels in a canvas, or null when none of the answer's name wait
// for this page or they run out before the answer's size.
function readSharedPixels(fs, prepared, win) {
  if (!fs.pixels || !sharesPixels(win)) return null;
  const { width, height } = fs.physical;
  const fits = prepared && prepared.width === width && prepared.height === height;
  const picture = fits ? prepared : pictureCanvas(win.document, width, height);
  const band = new ImageData(width, Math.min(BAND_ROWS, height));
  for (let y = 0; y < height;) {
    const rows = win.tarvioReadPixels(fs.pixels, band.data, y);
    if (!(rows > 0)) return null;
    picture.ctx.putImageData(band, 0, y, 0, 0, width, rows);
    y += rows;
  }
  return picture.canvas;
}

// { image, source }: the canvas of the shared pixels, else the PNG's image.
export async function loadFrozenPicture(fs, prepared = null, win = window) {
  const shared = readSharedPixels(fs, prepared, win);
  if (shared) return { image: shared, source: 'pixels' };
  if (fs.pixels) console.warn('[overlay] shared pixels not found, loading the PNG');
  if (prepared) prepared.canvas.width = 0;
  const image = await loadImage(fs.pngDataUrl, 'failed to load frozen screen bitmap');
  return { image, source: 'png' };
}
