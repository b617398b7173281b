import { describe, expect, it } from 'vitest';
import { applyRegionEffects, blurRadius, effectRegion, mosaicBlockSize } from '../../../assets/annotation/index.js';
import { boxSizesForGauss, blurPixels } from '../../../assets/annotation/blur-fallback.js';
import { calls, fakeDocument, recordingContext } from './recording-context.js';

const region = (kind, width, rect) => ({ id: kind, kind, color: '#000', opacity: 1, width, rect });

function target(options) {
  const doc = fakeDocument(options);
  const canvas = { width: 200, height: 200, ownerDocument: doc };
  const ctx = recordingContext({ canvas, withFilter: options?.withFilter ?? true, filterTakes: options?.filterTakes ?? true });
  return { doc, ctx };
}

describe('region effect sizes', () => {
  it.each([[1, 4], [4, 4], [4.5, 5], [10, 10]])('mosaic width %s gives blocks of %i', (w, b) => expect(mosaicBlockSize(w)).toBe(b));
  it.each([[1, 2], [2, 2], [3, 2], [4, 2], [5, 3], [32, 16]])('blur width %s gives radius %i', (w, r) => expect(blurRadius(w)).toBe(r));
  it('rounds the region after the offset and keeps it at least 1 × 1', () => {
    expect(effectRegion({ rect: { x: 1.4, y: 2.5, width: 0.2, height: 9.5 } }, 10, 20)).toEqual({ x: 11, y: 23, width: 1, height: 10 });
  });
});

describe('applyRegionEffects', () => {
  it('samples a 10 × 10 mosaic of width 4 at 3 × 3 and stretches it back without smoothing', () => {
    const { doc, ctx } = target();
    applyRegionEffects(ctx, [region('mosaic', 4, { x: 5, y: 6, width: 10, height: 10 })], 1, 2);
    const [scratch, small] = doc.made;
    expect([scratch.width, scratch.height, small.width, small.height]).toEqual([10, 10, 3, 3]);
    expect(calls(scratch.ctx, 'drawImage')[0]).toEqual(['drawImage', ctx.canvas, 6, 8, 10, 10, 0, 0, 10, 10]);
    expect(small.ctx.state.imageSmoothingEnabled).toBe(false);
    expect(calls(ctx, 'rect')[0]).toEqual(['rect', 6, 8, 10, 10]);
    expect(calls(ctx, 'drawImage')[0]).toEqual(['drawImage', small, 0, 0, 3, 3, 6, 8, 10, 10]);
    expect(ctx.log.findIndex((c) => c[0] === 'clip')).toBeLessThan(ctx.log.findIndex((c) => c[0] === 'drawImage'));
    expect(ctx.log.at(-1)).toEqual(['restore']);
  });

  it('blurs with the CSS filter when the context has one', () => {
    const { doc, ctx } = target();
    applyRegionEffects(ctx, [region('blur', 5, { x: 0, y: 0, width: 20, height: 10 }), region('rect', 5, { x: 0, y: 0, width: 1, height: 1 })]);
    expect(calls(ctx, 'set').filter((c) => c[1] === 'filter').at(-1)).toEqual(['set', 'filter', 'blur(3px)']);
    expect(calls(ctx, 'drawImage')).toEqual([['drawImage', doc.made[0], 0, 0]]);
  });

  it.each([
    ['has no filter', { withFilter: false }],
    ['ignores what its filter is set to', { filterTakes: false }],
  ])('blurs in script when the context %s, and still draws', (_, options) => {
    const { doc, ctx } = target(options);
    applyRegionEffects(ctx, [region('blur', 4, { x: 30, y: 40, width: 8, height: 6 })]);
    const padded = doc.made[1];
    expect([padded.width, padded.height]).toEqual([8 + 12, 6 + 12]);
    expect(calls(padded.ctx, 'putImageData')).toHaveLength(1);
    expect(calls(ctx, 'drawImage')).toEqual([['drawImage', padded, 24, 34]]);
  });

  it('skips a shape whose scratch canvas has no context', () => {
    const { ctx } = target({ contexts: false });
    applyRegionEffects(ctx, [region('mosaic', 4, { x: 0, y: 0, width: 8, height: 8 })]);
    expect(ctx.log).toEqual([]);
  });
});

describe('script blur', () => {
  it('picks three odd box widths whose variance matches the Gaussian', () => {
    for (const sigma of [2, 3, 7.5, 16]) {
      const sizes = boxSizesForGauss(sigma);
      expect(sizes.every((s) => s % 2 === 1)).toBe(true);
      const variance = sizes.reduce((sum, s) => sum + (s * s - 1) / 12, 0);
      expect(Math.abs(Math.sqrt(variance) - sigma)).toBeLessThan(0.6);
    }
  });

  it('keeps a flat colour flat inside and fades it to transparent beyond the edge', () => {
    const w = 40;
    const pixels = new Uint8ClampedArray(w * w * 4);
    for (let i = 0; i < pixels.length; i += 4) pixels.set([10, 120, 250, 255], i);
    const out = blurPixels(pixels, w, w, 3);
    const at = (x, y) => Array.from(out.data.slice((y * out.width + x) * 4, (y * out.width + x) * 4 + 4));
    const mid = out.pad + w / 2;
    expect(at(mid, mid)).toEqual([10, 120, 250, 255]);
    expect(at(0, 0)[3]).toBe(0);
    const edge = at(out.pad, mid);
    expect(edge[3]).toBeGreaterThan(60);
    expect(edge[3]).toBeLessThan(200);
    expect(edge.slice(0, 3)).toEqual([10, 120, 250]);
  });
});
