// Opens the built overlay page in Chromium at a device scale, with a fake
// bridge whose frozen screen is a generated picture, and drives it in page
// pixels. The page's own state (__e2eState) and the recorded commands are
// what the scenarios assert.
import { deflateSync } from 'node:zlib';
import { afterAll, inject } from 'vitest';
import { sharedChromium } from '../rig/chromium.js';
import { installFakeBridge, invokes, startStaticServer } from '../rig/index.js';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// An RGB PNG data URL; pixel(x, y) answers [r, g, b].
export function pngDataUrl(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let o = 0;
  // Filter "Sub" on every row: smooth pictures shrink to a few kilobytes.
  for (let y = 0; y < height; y += 1) {
    raw[o++] = 1;
    let prev = [0, 0, 0];
    for (let x = 0; x < width; x += 1) {
      const px = pixel(x, y);
      for (let c = 0; c < 3; c += 1) raw[o++] = (px[c] - prev[c]) & 255;
      prev = px;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 2;
  const png = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

// The frozen picture: a colour ramp, so every pixel's colour names its place.
export const rampPixel = (x, y) => [x & 255, y & 255, ((x >> 8) * 40 + (y >> 8) * 80) & 255];

// Topmost first: a small window over a larger one.
export const WINDOWS = [
  { x: 150, y: 120, width: 200, height: 150 },
  { x: 100, y: 80, width: 400, height: 300 },
];

// One picture per size and one server per test file: both are slow to make.
const pictures = new Map();
function rampPicture(width, height) {
  const key = `${width}x${height}`;
  if (!pictures.has(key)) pictures.set(key, pngDataUrl(width, height, rampPixel));
  return pictures.get(key);
}

let server = null;
function sharedServer() {
  server ??= startStaticServer(inject('pagesDist'));
  return server;
}
afterAll(async () => {
  if (server) (await server).close();
  server = null;
});

export function frozenScreen({ width, height, ...rest }) {
  return {
    displayId: 7,
    bounds: { x: 0, y: 0, width, height },
    scaleFactor: 1,
    physical: { width, height },
    pngDataUrl: rampPicture(width, height),
    language: 'en',
    windowRects: WINDOWS,
    lastRegion: { x: 40, y: 50, width: 120, height: 90 },
    historyCount: 0,
    cursor: null,
    ocrEnabled: true,
    frameShot: false,
    frameShotFrame: 'macbook',
    ...rest,
  };
}

const cssViewport = { width: 800, height: 600 };

// A window that shows cut-outs of its backdrop, as the program's overlay
// windows do: it says it can, and keeps every cut-out the page sends in
// window.__cutouts, and how many commands the page had sent by then in
// window.__cutoutsAfterCalls.
function fakeWindowCutout() {
  window.__cutouts = [];
  window.__cutoutsAfterCalls = [];
  window.__TARVIO_CUTOUT__ = {
    ready: () => Promise.resolve(true),
    show: (cutout) => {
      window.__cutouts.push(cutout);
      window.__cutoutsAfterCalls.push(window.__fakeBridge.calls.length);
    },
  };
}

// The pixels the program shares with the page, as its module in the page's
// process offers them: whole rows of sharedPixel read by name into the
// page's array, rows' count returned (0 for another name or past the end);
// `rows` fewer than the screen's makes them run out early.
export const sharedPixel = (x, y) => [255 - (x & 255), 255 - (y & 255), 99];
function fakeSharedPixels({ name, width, rows }) {
  window.__pixelsAsked = [];
  window.tarvioReadPixels = (asked, into, firstRow) => {
    window.__pixelsAsked.push(asked);
    if (asked !== name) return 0;
    const count = Math.min(Math.floor(into.length / (width * 4)), rows - firstRow);
    for (let r = 0; r < count; r++) {
      for (let x = 0; x < width; x++) {
        const y = firstRow + r;
        into.set([255 - (x & 255), 255 - (y & 255), 99, 255], (r * width + x) * 4);
      }
    }
    return Math.max(0, count);
  };
}

export async function openOverlay({ scale = 1, frozen = {}, fixtures = {}, cutout = false, shared = null } = {}) {
  const { url } = await sharedServer();
  const browser = await sharedChromium();
  const context = await browser.newContext({ viewport: cssViewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const width = Math.round(cssViewport.width * scale);
  const height = Math.round(cssViewport.height * scale);
  const fs = frozen === null ? null : frozenScreen({ width, height, ...frozen });
  await installFakeBridge(page, {
    label: 'overlay-7',
    fixtures: {
      snip_get_frozen: fs,
      snip_overlay_ready: null,
      snip_renderer_heartbeat: null,
      snip_debug_event: null,
      snip_finish_cancel: null,
      snip_finish_copy: null,
      snip_finish_copy_frozen: null,
      snip_copy_color: null,
      snip_move_cursor: null,
      snip_list_automation_elements: { ok: false, reason: 'unavailable' },
      ...fixtures,
    },
  });
  if (cutout) await page.addInitScript(fakeWindowCutout);
  if (shared) await page.addInitScript(fakeSharedPixels, { width, rows: height, ...shared });
  await page.goto(`${url}/overlay/index.html?displayId=7`, { waitUntil: 'load' });
  const overlay = {
    page, scale, fs, errors,
    async ready() {
      await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_overlay_ready'));
    },
    state: () => page.evaluate(() => window.__e2eState),
    cutouts: () => page.evaluate(() => window.__cutouts ?? []),
    calls: (cmd) => invokes(page).then((all) => all.filter((c) => c.cmd === cmd)),
    events: (name) => invokes(page).then((all) => all.filter((c) => c.cmd === 'snip_debug_event' && c.args.name === name).map((c) => c.args.detail)),
    // Waits for the next paint to have published its state.
    async settle() {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    },
    async drag(from, to, { steps = 4 } = {}) {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps });
      await page.mouse.up();
      await overlay.settle();
    },
    async click(p) {
      await page.mouse.move(p.x, p.y);
      await overlay.settle();
      await page.mouse.down();
      await page.mouse.up();
      await overlay.settle();
    },
    async key(k) {
      await page.keyboard.press(k);
      await overlay.settle();
    },
    async tool(name) {
      await page.evaluate((t) => {
        const b = document.querySelector(`#annotation-toolbar [data-tool="${t}"]`);
        b.click();
      }, name);
    },
    close: () => context.close(),
  };
  return overlay;
}

// Size of a PNG data URL, read from its header.
export function pngSize(dataUrl) {
  const buf = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20) };
}
