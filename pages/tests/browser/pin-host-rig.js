// Opens the built pin host page in Chromium with a fake bridge that answers
// every pin host command, and lets a test push snapshots the way the back
// end does (the guarded __onPinHostSnapshot call).
import { afterAll, inject } from 'vitest';
import { sharedChromium } from '../rig/chromium.js';
import { callPageFunction, installFakeBridge, invokes, setFixture, startStaticServer } from '../rig/index.js';
import { pngDataUrl } from './overlay-rig.js';

// Four flat quadrants, so a pixel's colour names the quadrant it came from.
export const QUADRANTS = { tl: [230, 40, 40], tr: [40, 170, 60], bl: [40, 80, 220], br: [240, 200, 30] };
export function quadrantPixel(width, height) {
  return (x, y) => {
    const top = y < height / 2;
    const left = x < width / 2;
    if (top) return left ? QUADRANTS.tl : QUADRANTS.tr;
    return left ? QUADRANTS.bl : QUADRANTS.br;
  };
}

const pictures = new Map();
export function quadrantPicture(width, height) {
  const key = `${width}x${height}`;
  if (!pictures.has(key)) pictures.set(key, pngDataUrl(width, height, quadrantPixel(width, height)));
  return pictures.get(key);
}

// A pin record as the back end serializes it.
export function pinRecord(id, { x, y, width = 200, height = 100, ...rest } = {}) {
  return {
    id,
    dataUrl: quadrantPicture(width, height),
    width,
    height,
    language: 'en',
    bounds: { x, y, width, height },
    zIndex: 1,
    scale: 1,
    opacity: 1,
    rotation: 0,
    flipX: 1,
    flipY: 1,
    transformOrigin: { x: width / 2, y: height / 2 },
    thumbnail: false,
    thumbnailOriginalBounds: null,
    clickThrough: false,
    ...rest,
  };
}

export const snapshotOf = (pins, { hostBounds = { x: 0, y: 0, width: 800, height: 600 }, language = 'en' } = {}) => (
  { hostBounds, pins, language }
);

const ANSWERS = {
  pin_host_ready: null,
  pin_host_activate: null,
  pin_host_move_by: null,
  pin_host_resize_by: null,
  pin_host_toggle_thumbnail: null,
  pin_host_pointer_at: null,
  pin_host_set_overlay_rects: null,
  pin_host_transform: null,
  pin_host_close: null,
  pin_host_destroy: null,
  pin_host_replace_from_clipboard: false,
  pin_host_replace_from_path: true,
  pin_host_replace_from_url: true,
  pin_host_export_image: true,
  pin_host_color_copied: null,
  snip_debug_event: null,
};

let server = null;
afterAll(async () => {
  if (server) (await server).close();
  server = null;
});

export async function openPinHost({ snapshot, fixtures = {}, viewport = { width: 800, height: 600 }, scale = 1 } = {}) {
  server ??= startStaticServer(inject('pagesDist'));
  const { url } = await server;
  const browser = await sharedChromium();
  const context = await browser.newContext({ viewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await installFakeBridge(page, {
    label: 'pin-host',
    fixtures: { ...ANSWERS, pin_host_get_snapshot: snapshot, ...fixtures },
  });
  await page.goto(`${url}/pin-host/index.html`, { waitUntil: 'load' });
  const host = {
    page, errors,
    state: () => page.evaluate(() => window.__pinHostState),
    calls: (cmd) => invokes(page).then((all) => all.filter((c) => c.cmd === cmd).map((c) => c.args)),
    events: (name) => invokes(page).then((all) => all
      .filter((c) => c.cmd === 'snip_debug_event' && c.args.name === name).map((c) => c.args.detail)),
    // Forgets the commands sent so far.
    clearCalls: () => page.evaluate(() => { window.__fakeBridge.calls.length = 0; }),
    setFixture: (cmd, value) => setFixture(page, cmd, value),
    async push(next) {
      await callPageFunction(page, '__onPinHostSnapshot', next);
      await host.settle();
    },
    // Lets pictures decode and a paint go by.
    async settle() {
      await page.evaluate(async () => {
        await Promise.all([...document.images].map((img) => img.decode().catch(() => {})));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      });
    },
    // The centre of a pin element's on-screen box.
    async centreOf(id) {
      const box = await page.locator(`.logical-pin[data-pin-id="${id}"]`).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
    },
    async key(k) {
      await page.keyboard.press(k);
      await host.settle();
    },
    close: () => context.close(),
  };
  const count = Array.isArray(snapshot?.pins) ? snapshot.pins.length : 0;
  await page.waitForFunction((n) => window.__pinHostState?.count === n
    && window.__fakeBridge.calls.some((c) => c.cmd === 'pin_host_get_snapshot'), count);
  await host.settle();
  return host;
}
