import { describe, expect, it } from 'vitest';
import { cloneShape, probePoints, shapeBounds, shapeProbePoint } from '../../../assets/annotation/index.js';

const box = { x: 10, y: 20, width: 30, height: 40 };

describe('shapeBounds and shapeProbePoint', () => {
  it.each([
    ['rect', { rect: box }, box, { x: 25, y: 20 }],
    ['mosaic', { rect: box }, box, { x: 25, y: 20 }],
    ['blur', { rect: box }, box, { x: 25, y: 20 }],
    ['ellipse', { rect: box }, box, { x: 40, y: 40 }],
    ['text', { rect: box, fontSize: 16, rotation: 45 }, box, { x: 12, y: 28 }],
    ['line', { start: { x: 30, y: 5 }, end: { x: 10, y: 25 } }, { x: 10, y: 5, width: 20, height: 20 }, { x: 20, y: 15 }],
    ['arrow', { start: { x: 0, y: 0 }, end: { x: -4, y: 6 } }, { x: -4, y: 0, width: 4, height: 6 }, { x: -2, y: 3 }],
    ['pen', { points: [{ x: 3, y: 9 }, { x: -1, y: 4 }, { x: 7, y: 2 }] }, { x: -1, y: 2, width: 8, height: 7 }, { x: 7, y: 2 }],
    ['marker', { points: [] }, { x: 0, y: 0, width: 0, height: 0 }, { x: 0, y: 0 }],
    ['polyline', { points: [{ x: 5, y: 6 }] }, { x: 5, y: 6, width: 0, height: 0 }, { x: 5, y: 6 }],
  ])('%s', (kind, fields, bounds, probe) => {
    const shape = { id: 's', kind, color: '#000', width: 2, opacity: 1, ...fields };
    expect(shapeBounds(shape)).toEqual(bounds);
    expect(shapeProbePoint(shape)).toEqual(probe);
  });

  it('gives a region effect its probe point then a 5 × 5 grid, rows outer', () => {
    const points = probePoints({ kind: 'mosaic', rect: { x: 0, y: 0, width: 60, height: 12 } });
    expect(points).toHaveLength(26);
    expect(points.slice(0, 3)).toEqual([{ x: 30, y: 0 }, { x: 10, y: 2 }, { x: 20, y: 2 }]);
    expect(points[6]).toEqual({ x: 10, y: 4 });
  });

  it('cloneShape makes new rect, start, end and points objects', () => {
    const s = { id: 'a', kind: 'arrow', start: { x: 1, y: 2 }, end: { x: 3, y: 4 }, points: [{ x: 0, y: 0 }], rect: { ...box } };
    const c = cloneShape(s);
    expect(c).toEqual(s);
    for (const k of ['start', 'end', 'points', 'rect']) expect(c[k]).not.toBe(s[k]);
    expect(c.points[0]).not.toBe(s.points[0]);
  });
});
