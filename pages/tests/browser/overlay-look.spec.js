// Not an assertion of looks: writes a screenshot of a selection with an
// arrow and a rectangle, for a person to look at (OVERLAY_SHOT=path).
import { afterEach, expect, it } from 'vitest';
import { openOverlay } from './overlay-rig.js';

let overlay;
afterEach(async () => { await overlay?.close(); overlay = null; });

it('a selection with an arrow and a rectangle paints without page errors', async () => {
  overlay = await openOverlay({ scale: 1.25, frozen: { cursor: { x: 500, y: 400 } } });
  await overlay.ready();
  await overlay.drag({ x: 200, y: 150 }, { x: 600, y: 420 });
  await overlay.tool('arrow');
  await overlay.drag({ x: 260, y: 200 }, { x: 420, y: 320 });
  await overlay.tool('rect');
  await overlay.drag({ x: 450, y: 200 }, { x: 560, y: 300 });
  await overlay.page.mouse.move(700, 500);
  await overlay.settle();
  const state = await overlay.state();
  expect(state.annotationKinds).toEqual(['arrow', 'rect']);
  if (process.env.OVERLAY_SHOT) await overlay.page.screenshot({ path: process.env.OVERLAY_SHOT });
  expect(overlay.errors).toEqual([]);
});
