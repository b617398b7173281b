import { describe, expect, it } from 'vitest';
import { arrowHeadPoints, drawShape, drawShapes } from '../../../assets/annotation/index.js';
import { calls, recordingContext } from './recording-context.js';

const base = { id: 's', color: '#112233', width: 4, opacity: 1 };

describe('drawShape', () => {
  it('sets the common state inside save/restore', () => {
    const ctx = recordingContext();
    drawShape(ctx, { ...base, kind: 'rect', opacity: 1.7, width: 0.2, rect: { x: 1, y: 2, width: 3, height: 4 } });
    expect(ctx.log[0]).toEqual(['save']);
    expect(ctx.log.at(-1)).toEqual(['restore']);
    const sets = Object.fromEntries(calls(ctx, 'set').map(([, k, v]) => [k, v]));
    expect(sets).toMatchObject({ globalAlpha: 1, strokeStyle: '#112233', fillStyle: '#112233', lineWidth: 1, lineCap: 'round', lineJoin: 'round' });
    expect(calls(ctx, 'strokeRect')).toEqual([['strokeRect', 1, 2, 3, 4]]);
  });

  it('draws an ellipse centred in its box with absolute radii', () => {
    const ctx = recordingContext();
    drawShape(ctx, { ...base, kind: 'ellipse', rect: { x: 10, y: 10, width: 20, height: 8 } });
    expect(calls(ctx, 'ellipse')).toEqual([['ellipse', 20, 14, 10, 4, 0, 0, Math.PI * 2]]);
  });

  it.each([[2, 8], [4, 12]])('gives an arrow of width %i a head of %i px', (width, head) => {
    const shape = { ...base, kind: 'arrow', width, start: { x: 0, y: 0 }, end: { x: 100, y: 0 } };
    const wings = arrowHeadPoints(shape);
    for (const w of wings) expect(Math.hypot(w.x - 100, w.y)).toBeCloseTo(head, 9);
    expect(wings[0].y).toBeCloseTo(head * Math.sin(Math.PI / 7), 9);
    const ctx = recordingContext();
    drawShape(ctx, shape);
    expect(calls(ctx, 'stroke')).toHaveLength(3);
    expect(calls(ctx, 'fill')).toHaveLength(0);
    expect(calls(ctx, 'moveTo').map((c) => c.slice(1))).toEqual([[0, 0], [100, 0], [100, 0]]);
  });

  it('strokes a pen as one path and skips an empty one', () => {
    const ctx = recordingContext();
    drawShape(ctx, { ...base, kind: 'marker', points: [{ x: 0, y: 0 }, { x: 5, y: 5 }, { x: 0, y: 5 }] });
    expect(calls(ctx, 'stroke')).toHaveLength(1);
    expect(calls(ctx, 'lineTo')).toHaveLength(2);
    const empty = recordingContext();
    drawShape(empty, { ...base, kind: 'pen', points: [] });
    expect(calls(empty, 'stroke')).toHaveLength(0);
  });

  it('draws text as one squeezed line at 10 px or more, rotated about its centre', () => {
    const ctx = recordingContext();
    drawShape(ctx, { ...base, kind: 'text', text: 'a\nb', fontSize: 8, rotation: 90, rect: { x: 10, y: 20, width: 0.4, height: 10 } });
    const sets = Object.fromEntries(calls(ctx, 'set').map(([, k, v]) => [k, v]));
    expect(sets).toMatchObject({ font: '10px system-ui, sans-serif', textBaseline: 'top', textAlign: 'start' });
    expect(calls(ctx, 'translate')[0]).toEqual(['translate', 10.2, 25]);
    expect(calls(ctx, 'rotate')[0][1]).toBeCloseTo(Math.PI / 2, 12);
    expect(calls(ctx, 'fillText')).toEqual([['fillText', 'a\nb', 10, 20, 1]]);
  });

  it('draws nothing for region effects and unknown kinds', () => {
    const ctx = recordingContext();
    drawShapes(ctx, [
      { ...base, kind: 'mosaic', rect: { x: 0, y: 0, width: 5, height: 5 } },
      { ...base, kind: 'blur', rect: { x: 0, y: 0, width: 5, height: 5 } },
      { ...base, kind: 'hexagon' },
      { ...base, kind: 'toString' },
    ]);
    expect(ctx.log.filter((c) => !['save', 'restore', 'set'].includes(c[0]))).toEqual([]);
    expect(calls(ctx, 'save')).toHaveLength(2);
  });
});
