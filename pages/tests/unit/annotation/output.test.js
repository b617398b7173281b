import { describe, expect, it } from 'vitest';
import {
  buildPixelProbe, composeAnnotatedImage, composePinImage, pointInSelection, pointerSize,
} from '../../../assets/annotation/index.js';
import { calls, fakeDocument } from './recording-context.js';

describe('composeAnnotatedImage', () => {
  const selection = { x: 100.4, y: 50, width: 200.6, height: 99.5 };
  const shapes = [
    { id: 'm', kind: 'mosaic', color: '#000', width: 8, opacity: 1, rect: { x: 0, y: 0, width: 16, height: 16 } },
    { id: 'r', kind: 'rect', color: '#f00', width: 2, opacity: 1, rect: { x: 1, y: 1, width: 5, height: 5 } },
  ];

  it('crops the frozen image through its scale, then effects, shapes and the pointer', () => {
    const doc = fakeDocument();
    const image = { id: 'frozen' };
    const out = composeAnnotatedImage({
      image, imageScale: { x: 2, y: 2 }, selection, shapes, like: { ownerDocument: doc },
      pointer: { x: 120, y: 60, kx: 2, ky: 2 },
    });
    expect([out.width, out.height]).toEqual([201, 100]);
    const log = out.ctx.log.map((c) => c[0]);
    expect(calls(out.ctx, 'drawImage')[0]).toEqual(['drawImage', image, 50.2, 25, 100.3, 49.75, 0, 0, 201, 100]);
    const firstClip = log.indexOf('clip');
    const rectStroke = log.indexOf('strokeRect');
    const pointerFill = log.lastIndexOf('fill');
    expect(firstClip).toBeGreaterThan(0);
    expect(rectStroke).toBeGreaterThan(firstClip);
    expect(pointerFill).toBeGreaterThan(rectStroke);
    const s = pointerSize(2, 2);
    expect(s).toBe(28);
    expect(calls(out.ctx, 'moveTo').at(-1)).toEqual(['moveTo', 120 - 100.4, 10]);
    expect(calls(out.ctx, 'lineTo')[0].slice(1)).toEqual([120 - 100.4, 10 + s]);
  });

  it('answers null without a 2D context', () => {
    const doc = fakeDocument({ contexts: false });
    expect(composeAnnotatedImage({ image: {}, selection, shapes, like: { ownerDocument: doc } })).toBeNull();
  });

  it('takes the pointer only inside the selection, right and bottom edges excluded', () => {
    const sel = { x: 10, y: 10, width: 5, height: 5 };
    expect([[10, 10], [14.9, 14.9], [15, 12], [12, 15], [9.9, 12]].map(([x, y]) => pointInSelection({ x, y }, sel)))
      .toEqual([true, true, false, false, false]);
    expect(pointerSize(0.5, 0.5)).toBe(12);
  });
});

describe('buildPixelProbe', () => {
  // A 10 × 10 grey source at display (100, 200); the output differs at (6, 2).
  const readSource = (x, y) => (x >= 100 && y >= 200 && x < 110 && y < 210 ? { r: 9, g: 9, b: 9 } : null);
  const readOutput = (x, y) => (x === 6 && y === 2 ? { r: 9, g: 9, b: 9, a: 254 } : { r: 9, g: 9, b: 9, a: 255 });
  const corner = { x: 100, y: 200 };
  const rect = (id, x, y, w, h, kind = 'rect') => ({ id, kind, rect: { x, y, width: w, height: h } });

  it('answers null when nothing changed', () => {
    expect(buildPixelProbe({ shapes: [rect('a', 0, 0, 4, 4)], width: 10, height: 10, corner, readSource, readOutput })).toBeNull();
  });

  it('finds the first change along the grid of a region effect', () => {
    const probe = buildPixelProbe({ shapes: [rect('b', 0, 0, 12, 12, 'blur')], width: 10, height: 10, corner, readSource, readOutput });
    expect(probe).toEqual({ x: 6, y: 2, before: [9, 9, 9, 255], after: [9, 9, 9, 254] });
  });

  it('clamps points into the output and skips points with no source pixel', () => {
    const seen = [];
    const probe = buildPixelProbe({
      shapes: [rect('c', 40, -5, 10, 2)], width: 10, height: 10, corner,
      readSource: (x, y) => { seen.push([x, y]); return null; }, readOutput,
    });
    expect(probe).toBeNull();
    expect(seen).toEqual([[109, 200]]);
  });
});

describe('composePinImage', () => {
  const layer = (doc) => ({ width: 30, height: 20, ownerDocument: doc, toDataURL: () => 'data:image/png;base64,LAYER' });

  it('encodes a layer that paints its own base as it is', () => {
    const doc = fakeDocument();
    expect(composePinImage(layer(doc), {}, true)).toBe('data:image/png;base64,LAYER');
    expect(doc.made).toEqual([]);
  });

  it('stretches the picture to the layer size and puts the layer on top', () => {
    const doc = fakeDocument();
    const l = layer(doc);
    const picture = { id: 'pic' };
    doc.createElement = ((make) => (tag) => { const c = make(tag); c.toDataURL = () => 'data:image/png;base64,BOTH'; return c; })(doc.createElement);
    expect(composePinImage(l, picture, false)).toBe('data:image/png;base64,BOTH');
    const [out] = doc.made;
    expect([out.width, out.height]).toEqual([30, 20]);
    expect(calls(out.ctx, 'drawImage')).toEqual([['drawImage', picture, 0, 0, 30, 20], ['drawImage', l, 0, 0]]);
  });

  it('encodes the layer alone when the canvas has no 2D context', () => {
    expect(composePinImage(layer(fakeDocument({ contexts: false })), {}, false)).toBe('data:image/png;base64,LAYER');
  });
});
