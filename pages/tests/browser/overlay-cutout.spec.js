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

// What the page shows of the stage: the view-sized canvas when it has pixels,
// under the tiles the page shows over its keep-out boxes (black where
// neither paints).
const shownStage = () => {
  const stage = document.getElementById('stage');
  const { width, height } = window.__e2eFs;
  const shown = document.createElement('canvas');
  shown.width = width;
  shown.height = height;
  const ctx = shown.getContext('2d', { alpha: false });
  if (stage.width > 0) ctx.drawImage(stage, 0, 0);
  for (const tile of document.querySelectorAll('.stage-tile')) {
    if (tile.style.visibility === 'hidden') continue;
    ctx.drawImage(tile, Number(tile.dataset.x), Number(tile.dataset.y));
  }
  return { width, data: ctx.getImageData(0, 0, width, height).data };
};

// The shown pixels, kept in the page for comparing.
const keepStage = (o, name) => o.page.evaluate(([n, shownSource]) => {
  window[n] = new Function(`return (${shownSource})()`)().data;
}, [name, shownStage.toString()]);

// Shown pixels inside (or, with outside, outside) the boxes that differ
// from a kept copy by more than anti-aliasing under a clip does.
const differing = (o, name, boxes, { outside = false } = {}) => o.page.evaluate(([n, bs, out, shownSource]) => {
  const { width, data: now } = new Function(`return (${shownSource})()`)();
  const kept = window[n];
  const inBoxes = (x, y) => bs.some((b) => x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height);
  let count = 0;
  for (let i = 0; i < now.length; i += 4) {
    const x = (i >> 2) % width;
    const y = Math.floor((i >> 2) / width);
    if (inBoxes(x, y) === out) continue;
    if ([0, 1, 2].some((k) => Math.abs(now[i + k] - kept[i + k]) > 8)) count += 1;
  }
  return count;
}, [name, boxes, outside, shownStage.toString()]);

// Every third shown pixel's channels inside the boxes, in order.
const boxPixels = (o, boxes) => o.page.evaluate(([bs, shownSource]) => {
  const { width, data } = new Function(`return (${shownSource})()`)();
  const out = [];
  for (const b of bs) {
    for (let y = b.y; y < b.y + b.height; y += 3) {
      for (let x = b.x; x < b.x + b.width; x += 3) {
        const i = (y * width + x) * 4;
        out.push(data[i], data[i + 1], data[i + 2]);
      }
    }
  }
  return out;
}, [boxes, shownStage.toString()]);

// The tiles' places, and the view-sized canvas's size.
const stageParts = (o) => o.page.evaluate(() => ({
  stage: { width: document.getElementById('stage').width, height: document.getElementById('stage').height },
  tiles: [...document.querySelectorAll('.stage-tile')].filter((t) => t.style.visibility !== 'hidden').map((t) => ({
    x: Number(t.dataset.x), y: Number(t.dataset.y), width: t.width, height: t.height,
  })),
}));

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
    const calls = await overlay.page.evaluate(() => window.__fakeBridge.calls);
    const readyAt = calls.findIndex((c) => c.cmd === 'snip_overlay_ready');
    expect(sentAfter).toBeLessThanOrEqual(readyAt);
    expect(calls[readyAt].args.detail.firstFrame).toBe('tiles');
    // The page paints a tile over each box and nothing else: the window
    // shows the picture elsewhere, and the view-sized canvas holds no pixels.
    const parts = await stageParts(overlay);
    expect(parts.stage).toEqual({ width: 0, height: 0 });
    expect(parts.tiles).toEqual(expect.arrayContaining(first.keepOut));
    expect(parts.tiles.length).toBe(first.keepOut.length);
    // They show there what the page paints when it shows alone.
    const alone = await openOverlay({ scale, frozen: { windowRects: [], cursor: { x: 700 * scale, y: 500 * scale } } });
    try {
      await alone.ready();
      await alone.settle();
      const [withTiles, whole] = await Promise.all([boxPixels(overlay, first.keepOut), boxPixels(alone, first.keepOut)]);
      expect(withTiles.length).toBeGreaterThan(1000);
      const off = withTiles.filter((v, i) => Math.abs(v - whole[i]) > 8).length;
      expect(off).toBeLessThan(40);
    } finally {
      await alone.close();
    }
    expect(overlay.errors).toEqual([]);
  });

  it('a drag leaves the selection to the window and paints the badge and magnifier as a full repaint does', async () => {
    overlay = await openOverlay({ scale, cutout: true, frozen: { windowRects: [], cursor: { x: 700 * scale, y: 500 * scale } } });
    await overlay.ready();
    await overlay.page.waitForFunction(() => window.__cutouts.length > 0);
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
    // The window shows the selection and the picture around it: the page
    // shows a tile over each box of the last cut-out and no pixel elsewhere.
    const parts = await stageParts(overlay);
    expect(parts.stage).toEqual({ width: 0, height: 0 });
    expect(parts.tiles).toEqual(expect.arrayContaining(last.keepOut));
    expect(parts.tiles.length).toBe(new Set(last.keepOut.map((b) => JSON.stringify(b))).size);
    // Each on whole page pixels: the engine shows a canvas placed or sized at
    // a fraction of one a device pixel off, beside a line of bare page.
    const offGrid = last.keepOut.filter((b) => [b.x, b.y, b.width, b.height].some((v) => v % scale !== 0));
    expect(offGrid).toEqual([]);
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
    const parts = await stageParts(overlay);
    expect(parts).toEqual({ stage: { width: 800 * scale, height: 600 * scale }, tiles: [] });
    await keepStage(overlay, '__annotated');
    await fullRepaint(overlay);
    expect(await differing(overlay, '__annotated', [], { outside: true })).toBeLessThan(40);
    expect(overlay.errors).toEqual([]);
  });
});
