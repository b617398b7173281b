import { describe, expect, it } from 'vitest';
import {
  constrainEnd, dedupePoints, draftShape, eraserTarget, isMeaningfulPinShape, isMeaningfulShape, normalizeOpacity,
  normalizeWidth, rotationFor,
} from '../../../assets/annotation/drafting.js';
import { pinOpacity, pinWidth } from '../../../assets/annotation/pin-editor.js';

const style = { color: '#ff3b30', width: 4, opacity: 1 };
const O = { x: 0, y: 0 };

describe('drafting rules', () => {
  it('a rectangle dragged from (50, 50) to (20, 80) is normalised', () => {
    expect(draftShape('s', 'rect', { x: 50, y: 50 }, { x: 20, y: 80 }, style).rect).toEqual({ x: 20, y: 50, width: 30, height: 30 });
  });

  it('Shift: a box 30 right and 10 up becomes 30 × 30 upward; a line to (10, 9) snaps to 45°', () => {
    expect(constrainEnd('rect', { x: 0, y: 100 }, { x: 30, y: 90 })).toEqual({ x: 30, y: 70 });
    const end = constrainEnd('line', O, { x: 10, y: 9 });
    expect(end.x).toBeCloseTo(end.y, 9);
    expect(Math.hypot(end.x, end.y)).toBeCloseTo(Math.hypot(10, 9), 9);
    expect(constrainEnd('arrow', O, O)).toEqual(O);
    expect(constrainEnd('pen', O, { x: 3, y: 1 })).toEqual({ x: 3, y: 1 });
  });

  it('a marker of width 4 is 12 wide at 0.35; of width 2 it is 8 wide', () => {
    expect(draftShape('m', 'marker', O, O, style)).toMatchObject({ width: 12, opacity: 0.35 });
    expect(draftShape('m', 'marker', O, O, { ...style, width: 2 }).width).toBe(8);
  });

  it.each([
    [{ kind: 'pen', points: [O, { x: 1.5, y: 1.5 }] }, false, false],
    [{ kind: 'pen', points: [O, { x: 2, y: 0 }] }, true, true],
    [{ kind: 'rect', rect: { x: 0, y: 0, width: 1, height: 50 } }, false, true],
    [{ kind: 'arrow', start: O, end: { x: 1.5, y: 1.5 } }, true, false],
    [{ kind: 'line', start: O, end: { x: 1, y: 1 } }, false, false],
    [{ kind: 'text', rect: { x: 0, y: 0, width: 100, height: 24 }, text: '  ' }, false, false],
  ])('meaningful %j: overlay %s, pin %s', (shape, overlay, pin) => {
    expect(isMeaningfulShape(shape)).toBe(overlay);
    expect(isMeaningfulPinShape(shape)).toBe(pin);
  });

  it('width and opacity clamps: an empty field is 1 in the overlay and 4 in a pin', () => {
    expect([normalizeWidth(Number('')), normalizeWidth(40), normalizeWidth(2.6), normalizeWidth('x')]).toEqual([1, 32, 3, 4]);
    expect([pinWidth(''), pinWidth(0), pinWidth(40), pinWidth(Number.NaN)]).toEqual([4, 4, 32, 4]);
    expect([normalizeOpacity(0), normalizeOpacity(2), normalizeOpacity(Number.NaN)]).toEqual([0.1, 1, 1]);
    expect([pinOpacity(0), pinOpacity(0.05)]).toEqual([1, 0.1]);
  });

  it('the eraser margin: width 10 reaches 15 pixels, width 4 misses 7', () => {
    const shapes = [{ id: 'a', kind: 'rect', rect: { x: 100, y: 100, width: 10, height: 10 } }];
    expect(eraserTarget(shapes, { x: 85, y: 105 }, Math.max(6, 1.5 * 10))?.id).toBe('a');
    expect(eraserTarget(shapes, { x: 93, y: 105 }, Math.max(6, 1.5 * 4))).toBeNull();
  });

  it('a polyline ended at its last press loses the rubber-band duplicate', () => {
    expect(dedupePoints([O, { x: 100, y: 0 }, { x: 100, y: 0.5 }, { x: 100, y: 100 }, { x: 100, y: 100 }]))
      .toEqual([O, { x: 100, y: 0 }, { x: 100, y: 100 }]);
  });

  it('rotation: a quarter turn clockwise from upright is 90, Shift is 0, negatives wrap', () => {
    const r = { original: 0, center: O, startAngle: -90 };
    expect(rotationFor(r, { x: 10, y: 0 }, false)).toBeCloseTo(90, 9);
    expect(rotationFor(r, { x: 10, y: 0 }, true)).toBe(0);
    expect(rotationFor(r, { x: -10, y: 0.0001 }, false)).toBeCloseTo(270, 2);
  });
});
