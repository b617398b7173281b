// The overlay page in a window that shows cut-outs of its backdrop (the
// window draws the dimmed picture, the selection undimmed and its frame):
// the page then paints only its keep-out boxes, and there exactly what it
// paints without a cut-out.
import { afterEach, describe, expect, it } from 'vitest';
import { openOverlay } from './overlay-rig.js';

let overlay = null;
afterEach(async () => {
  await overlay?.close();
  overlay = null;
});

// The stage's pixels, kept in the page for comparing.
const keepStage = (o, name) => o.page.evaluate((n) => {
  const c = document.getElementById('stage');
  window[n] = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
}, name);

// Pixels of the stage inside (or, with outside, outside) the boxes that
// differ from a kept copy by more than anti-aliasing under a clip does.
const differing = (o, name, boxes, { outside = false } = {}) => o.page.evaluate(([n, bs, out]) => {
  const c = document.getElementById('stage');
  const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const kept = window[n];
  const inBoxes = (x, y) => bs.some((b) => x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height);
  let count = 0;
  for (let i = 0; i < now.length; i += 4) {
    const x = (i >> 2) % c.width;
    const y = Math.floor((i >> 2) / c.width);
    if (inBoxes(x, y) === out) continue;
    if ([0, 1, 2].some((k) => Math.abs(now[i + k] - kept[i + k]) > 8)) count += 1;
  }
  return count;
}, [name, boxes, outside]);

const fullRepaint = async (o) => {
  // The captured pointer shown twice over paints the whole stage again.
  await o.key('`');
  await o.key('`');
};

describe.each([1, 2])('overlay with the window\'s cut-out at device scale %s', (scale) => {
  it('the first frame goes with the first cut-out, before the ready report, and paints only its boxes', async () => {
    overlay = await openOverlay({ scale, cutout: true, frozen: { windowRects: [], cursor: { x: 700 * scale, y: 500 * scale } } });
    await overlay.ready();
    const [first] = await overlay.cutouts();
    expect(first).toMatchObject({ hole: null, paints: true });
    const keptOut = (p) => first.keepOut.some((b) => p.x >= b.x && p.y >= b.y && p.x < b.x + b.width && p.y < b.y + b.height);
    expect(keptOut({ x: 20 * scale, y: 590 * scale })).toBe(true);
    expect(keptOut({ x: 701 * scale, y: 501 * scale })).toBe(true);
    const [sentAfter] = await overlay.page.evaluate(() => window.__cutoutsAfterCalls);
    const calls = (await overlay.page.evaluate(() => window.__fakeBridge.calls.map((c) => c.cmd)));
    expect(sentAfter).toBeLessThanOrEqual(calls.indexOf('snip_overlay_ready'));
    // Outside its boxes the stage keeps what it was prepared with: the
    // window shows the picture there.
    const unpainted = await overlay.page.evaluate((boxes) => {
      const c = document.getElementById('stage');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let painted = 0;
      for (let y = 0; y < c.height; y += 7) {
        for (let x = 0; x < c.width; x += 7) {
          if (boxes.some((b) => x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height)) continue;
          const i = (y * c.width + x) * 4;
          if (data[i] || data[i + 1] || data[i + 2]) painted += 1;
        }
      }
      return painted;
    }, first.keepOut);
    expect(unpainted).toBe(0);
    expect(overlay.errors).toEqual([]);
  });

  it('a drag leaves the selection to the window and paints the badge and magnifier as a full repaint does', async () => {
    overlay = await openOverlay({ scale, cutout: true, frozen: { windowRects: [], cursor: { x: 700 * scale, y: 500 * scale } } });
    await overlay.ready();
    await overlay.page.waitForFunction(() => window.__cutouts.length > 0);
    await keepStage(overlay, '__before');
    await overlay.page.mouse.move(150, 120);
    await overlay.page.mouse.down();
    await overlay.page.mouse.move(520, 430, { steps: 25 });
    await overlay.settle();
    await overlay.settle();
    const state = await overlay.state();
    const cutouts = await overlay.cutouts();
    const last = cutouts[cutouts.length - 1];
    expect(last.hole).toEqual(state.rect);
    expect(last).toMatchObject({ frameWidth: scale, frameColor: '#4a9eff' });
    // The badge above the selection's corner and the magnifier by the pointer
    // show the page's own pixels, and so do the captured pointer and the
    // shortcut panel.
    const inside = (p) => last.keepOut.some((b) => p.x >= b.x && p.y >= b.y && p.x < b.x + b.width && p.y < b.y + b.height);
    const near = (p, reach) => last.keepOut.some((b) => p.x >= b.x - reach && p.y >= b.y - reach
      && p.x < b.x + b.width + reach && p.y < b.y + b.height + reach);
    expect(inside({ x: state.rect.x + 2, y: state.rect.y - 8 * scale })).toBe(true);
    expect(near({ x: 520 * scale, y: 430 * scale }, 20)).toBe(true);
    expect(inside({ x: 701 * scale, y: 501 * scale })).toBe(true);
    expect(inside({ x: 20 * scale, y: 590 * scale })).toBe(true);
    // Inside the selection, away from every box the page kept out, the stage
    // still holds the dimmed picture: the window shows the selection there.
    const everyBox = cutouts.filter(Boolean).flatMap((c) => c.keepOut);
    expect(await differing(overlay, '__before', everyBox, { outside: true })).toBe(0);
    // Still dragging: the boxes hold what a whole repaint of this frame does.
    await keepStage(overlay, '__drag');
    await fullRepaint(overlay);
    expect(await differing(overlay, '__drag', last.keepOut)).toBeLessThan(40);
    await overlay.page.mouse.up();
    expect(overlay.errors).toEqual([]);
  });

  it('annotations end the cut-out: the page shows alone again and paints the whole stage', async () => {
    overlay = await openOverlay({ scale, cutout: true, frozen: { windowRects: [] } });
    await overlay.ready();
    await overlay.page.waitForFunction(() => window.__cutouts.length > 0);
    await overlay.drag({ x: 200, y: 150 }, { x: 600, y: 450 });
    await overlay.tool('rect');
    await overlay.drag({ x: 250, y: 200 }, { x: 350, y: 300 });
    const cutouts = await overlay.cutouts();
    expect(cutouts[cutouts.length - 1]).toBeNull();
    await keepStage(overlay, '__annotated');
    await fullRepaint(overlay);
    expect(await differing(overlay, '__annotated', [], { outside: true })).toBeLessThan(40);
    expect(overlay.errors).toEqual([]);
  });
});
