import { describe, expect, it } from 'vitest';
import { changedRegions, mergeRegions, rectDifference, wholeOutward } from '../../../overlay/stage-regions.js';

const W = 1920;
const H = 1080;
const area = (rects) => rects.reduce((sum, r) => sum + r.width * r.height, 0);
const frame = (hole, extra = {}) => ({ hole, selected: !!hole, frameWidth: 1, badge: null, magnifier: null, ...extra });

describe('stage regions', () => {
  it.each([
    ['disjoint', { x: 0, y: 0, width: 10, height: 10 }, { x: 20, y: 0, width: 5, height: 5 }, 100],
    ['covered', { x: 2, y: 2, width: 4, height: 4 }, { x: 0, y: 0, width: 10, height: 10 }, 0],
    ['grown right and down', { x: 0, y: 0, width: 12, height: 11 }, { x: 0, y: 0, width: 10, height: 10 }, 32],
    ['a hole in the middle', { x: 0, y: 0, width: 10, height: 10 }, { x: 3, y: 3, width: 2, height: 2 }, 96],
  ])('the part of a rectangle outside another: %s', (_name, a, b, expected) => {
    expect(area(rectDifference(a, b))).toBe(expected);
  });

  it('rounds out to whole pixels inside the stage', () => {
    expect(wholeOutward({ x: 10.4, y: -3, width: 5.2, height: 4 }, 1, W, H)).toEqual({ x: 9, y: 0, width: 8, height: 2 });
    expect(wholeOutward({ x: W + 5, y: 0, width: 5, height: 5 }, 1, W, H)).toBeNull();
  });

  it('a selection grown by a few pixels repaints strips along the moved edges, not the selection', () => {
    const before = frame({ x: 100, y: 100, width: 1200, height: 700 });
    const after = frame({ x: 100, y: 100, width: 1204.5, height: 703 });
    const regions = changedRegions(before, after, W, H);
    expect(area(regions)).toBeLessThan(0.05 * 1204 * 703);
    for (const r of regions) expect([r.x, r.y, r.width, r.height].every(Number.isInteger)).toBe(true);
    // every pixel whose dim or frame changed lies in a region
    const inSome = (x, y) => regions.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
    for (const [x, y] of [[1300, 400], [1304, 400], [700, 800], [700, 802], [1299, 799], [1303, 802]]) {
      expect(inSome(x, y), `${x},${y}`).toBe(true);
    }
  });

  it.each([
    ['nothing changed', frame({ x: 5, y: 5, width: 50, height: 50 }), frame({ x: 5, y: 5, width: 50, height: 50 }), 0],
    ['the badge text changed', frame(null, { badge: { x: 0, y: 0, width: 30, height: 10, key: 'a' } }),
      frame(null, { badge: { x: 0, y: 0, width: 30, height: 10, key: 'b' } }), 2],
    ['the magnifier moved', frame(null, { magnifier: { x: 0, y: 0, width: 94, height: 175, key: '1' } }),
      frame(null, { magnifier: { x: 10, y: 0, width: 94, height: 175, key: '2' } }), 2],
    ['a highlight became the selection', { ...frame({ x: 5, y: 5, width: 50, height: 50 }), selected: false },
      frame({ x: 5, y: 5, width: 50, height: 50 }), 8],
  ])('%s', (_name, before, after, count) => {
    expect(changedRegions(before, after, W, H)).toHaveLength(count);
  });

  // A drag frame with the badge and the magnifier moving: a dozen boxes, more
  // than the engine copies one by one, joined into four that still cover
  // every changed pixel and stay far smaller than the selection.
  it('joins a drag frame\'s boxes into a few that cover the same pixels', () => {
    const badge = (key) => ({ x: 100, y: 76, width: 120, height: 20, key });
    const magnifier = (x, key) => ({ x, y: 820, width: 94, height: 175, key });
    const before = frame({ x: 100, y: 100, width: 1200, height: 700 }, { badge: badge('a'), magnifier: magnifier(1310, '1') });
    const after = frame({ x: 100, y: 100, width: 1207, height: 704 }, { badge: badge('b'), magnifier: magnifier(1317, '2') });
    const regions = changedRegions(before, after, W, H);
    expect(regions.length).toBeGreaterThan(10);
    const merged = mergeRegions(regions, 4);
    expect(merged).toHaveLength(4);
    const inside = (r, x, y) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    for (const r of regions) {
      for (const [x, y] of [[r.x, r.y], [r.x + r.width - 1, r.y + r.height - 1]]) {
        expect(merged.some((m) => inside(m, x, y)), `${x},${y}`).toBe(true);
      }
    }
    expect(area(merged)).toBeLessThan(0.1 * 1207 * 704);
    expect(mergeRegions(regions.slice(0, 3), 4)).toEqual(regions.slice(0, 3));
  });
});
