// The pin host as a user sees it: two pins over a coloured desktop, one
// rotated with an arrow drawn across it, one translucent. The screenshot is
// left in the test artifacts for a look by eye; the pixels that matter are
// asserted: the window is see-through beside the pins, the translucent pin
// is drawn opaque (the window lays its opacity on: the web view keeps what
// the page drew before, so the page cannot blend it), and the arrow lies
// where the pointer drew it.
import { afterEach, expect, it } from 'vitest';
import { artifactPath } from './artifacts.js';
import { QUADRANTS, openPinHost, pinRecord, snapshotOf } from './pin-host-rig.js';

let host = null;
afterEach(async () => {
  await host?.close();
  host = null;
});

// Reads pixels of a PNG (base64) in the page: [[r, g, b, a], …].
function pixels(h, png, points) {
  return h.page.evaluate(async ([data, pts]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, [png.toString('base64'), points]);
}

const near = (a, b, tolerance = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

it('two pins over a desktop: rotated with an arrow, translucent; see-through beside them', async () => {
  const rotated = pinRecord('pin-1', { x: 80, y: 80, width: 240, height: 160, rotation: 30, zIndex: 1 });
  const faded = pinRecord('pin-2', { x: 400, y: 220, width: 260, height: 180, opacity: 0.5, zIndex: 2 });
  const h = host = await openPinHost({ snapshot: snapshotOf([rotated, faded]) });

  // The arrow, drawn across the rotated pin's centre.
  const mouse = h.page.mouse;
  await mouse.move(200, 160);
  await mouse.down();
  await mouse.up();
  await h.key('Space');
  await h.page.click('#annotation-toolbar-pin-1 [data-tool="arrow"]');
  await mouse.move(150, 140);
  await mouse.down();
  await mouse.move(250, 180, { steps: 6 });
  await mouse.up();
  await h.key('Space'); // annotation off: the toolbar goes
  await mouse.move(760, 560);
  await h.settle();

  const bare = await h.page.screenshot({ omitBackground: true });
  const [beside, onFaded] = await pixels(h, bare, [[720, 60], [430, 250]]);
  expect(beside[3]).toBe(0);
  expect(onFaded[3]).toBe(255);

  await h.page.evaluate(() => {
    document.documentElement.style.background = 'linear-gradient(135deg, #0d6efd, #d63384)';
  });
  const look = await h.page.screenshot({ path: artifactPath('pin-host-two-pins.png') });
  // Along the drawn line, between its ends: the arrow's red, not the picture.
  const [mid, picture] = await pixels(h, look, [[200, 160], [180, 200]]);
  expect(near(mid.slice(0, 3), [255, 59, 48], 30)).toBe(true);
  expect(Object.values(QUADRANTS).some((q) => near(picture.slice(0, 3), q))).toBe(true);
  expect(h.errors).toEqual([]);
});
