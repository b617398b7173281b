// Which frames the window can show with a cut-out, and what the page paints
// of them itself.
import { describe, expect, it } from 'vitest';
import { cutoutFor, regionsInsideKeepOut } from '../../../overlay/cutout.js';

const colors = { selection: '#4a9eff', highlight: '#00d0ff' };
const frame = (over = {}) => ({
  W: 800, H: 600, hole: { x: 10, y: 20, width: 300, height: 200 }, selected: true, frameWidth: 1, decorated: false,
  ...over,
});

describe('cutoutFor', () => {
  it('shows a selection or a highlight in its frame colour, keep-out boxes cut to whole stage pixels', () => {
    const boxes = [{ x: -5.5, y: 10.2, width: 20, height: 10 }, { x: 790, y: 590, width: 30, height: 30 }, { x: 900, y: 0, width: 5, height: 5 }];
    expect(cutoutFor(frame(), { live: true, boxes, colors })).toEqual({
      hole: { x: 10, y: 20, width: 300, height: 200 },
      frameWidth: 1,
      frameColor: '#4a9eff',
      keepOut: [{ x: 0, y: 10, width: 15, height: 11 }, { x: 790, y: 590, width: 10, height: 10 }],
    });
    expect(cutoutFor(frame({ selected: false }), { live: true, boxes: [], colors }).frameColor).toBe('#00d0ff');
    expect(cutoutFor(frame({ hole: null }), { live: true, boxes: [], colors }).hole).toBeNull();
  });

  it.each([
    ['a whole number of stage pixels', 2, [{ x: 678, y: 378, width: 68, height: 74 }, { x: 790, y: 590, width: 10, height: 10 }]],
    ['a fraction of stage pixels', 1.5, [{ x: 679, y: 379, width: 66, height: 73 }, { x: 790, y: 590, width: 10, height: 10 }]],
  ])('cuts keep-out boxes out to whole page pixels when a page pixel is %s', (_, k, keepOut) => {
    const boxes = [{ x: 679.4, y: 379, width: 65.6, height: 72.5 }, { x: 790, y: 590, width: 30, height: 30 }];
    expect(cutoutFor(frame(), { live: true, boxes, colors, kx: k, ky: k }).keepOut).toEqual(keepOut);
  });

  it.each([
    ['annotations in the selection', { decorated: true }, true],
    ['a history picture', {}, false],
    ['a selection edge between pixels', { hole: { x: 10.5, y: 20, width: 300, height: 200 } }, true],
    ['a frame width between pixels', { frameWidth: 1.25 }, true],
  ])('leaves %s to the page', (_, over, live) => {
    expect(cutoutFor(frame(over), { live, boxes: [], colors })).toBeNull();
  });
});

describe('regionsInsideKeepOut', () => {
  const badge = { x: 10, y: 0, width: 80, height: 16 };
  const panel = { x: 0, y: 500, width: 300, height: 100 };
  const cutout = (keepOut) => ({ hole: null, frameWidth: 1, frameColor: '#4a9eff', keepOut });

  it('paints a box that was the window\'s until now whole, and of a box kept out before only what changed in it', () => {
    const changed = [{ x: 0, y: 520, width: 800, height: 4 }, { x: 400, y: 100, width: 50, height: 50 }];
    expect(regionsInsideKeepOut(cutout([panel]), cutout([panel, badge]), changed)).toEqual([
      { x: 0, y: 520, width: 300, height: 4 },
      badge,
    ]);
    expect(regionsInsideKeepOut(null, cutout([badge]), [])).toEqual([badge]);
    expect(regionsInsideKeepOut(cutout([badge]), cutout([badge]), changed)).toEqual([]);
  });
});
