import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_FRAME_ID, DEVICE_FRAMES, cardGeometry, composeFramedImage, findFrame, frameCaption, frameDataUrl,
  frameDisplayName, frameShot, loadFrameImage, roundedRectPath,
} from '../../../assets/frames/index.js';
import { calls, recordingContext } from '../annotation/recording-context.js';

describe('DEVICE_FRAMES', () => {
  it('lists the nine frames in order with their screens', () => {
    expect(DEVICE_FRAMES.map((f) => [f.id, f.viewBox.width, f.viewBox.height, ...Object.values(f.screen)])).toEqual([
      ['macbook', 1280, 780, 116, 44, 1048, 652, 12],
      ['monitor', 1280, 880, 66, 46, 1148, 620, 10],
      ['phone', 620, 1260, 40, 40, 540, 1180, 64],
      ['card-macbook', 1280, 828, 37, 37, 1206, 754, 18],
      ['card-macos', 1280, 828, 37, 37, 1206, 754, 18],
      ['card-windows', 1280, 752, 37, 37, 1206, 678, 18],
      ['card-iphone', 640, 1342, 19, 19, 602, 1304, 9],
      ['card-android', 640, 1342, 19, 19, 602, 1304, 9],
      ['card-ipad', 1180, 902, 34, 34, 1112, 834, 17],
    ]);
    expect(DEFAULT_FRAME_ID).toBe('macbook');
  });

  it.each([
    ['card-macbook', 16 / 10, 1280, null, [9, 28, 33], [9, 9, 1262, 810, 33], [18, 18, 1244, 792, 24], null],
    ['card-windows', 16 / 9, 1280, null, [9, 28, 33], [9, 9, 1262, 734, 33], [18, 18, 1244, 716, 24], null],
    ['card-iphone', 9 / 19.5, 640, 'island', [5, 14, 17], [5, 5, 630, 1332, 17], [10, 10, 620, 1322, 12],
      { kind: 'island', x: 250, y: 35, width: 141, height: 39, corner: 20 }],
    ['card-android', 9 / 19.5, 640, 'dot', [5, 14, 17], [5, 5, 630, 1332, 17], [10, 10, 620, 1322, 12],
      { kind: 'dot', cx: 320, cy: 38, radius: 10 }],
    ['card-ipad', 4 / 3, 1180, null, [8, 26, 31], [8, 8, 1164, 886, 31], [16, 16, 1148, 870, 23], null],
  ])('card geometry of %s', (id, aspect, V, cutout, measures, outer, inner, cut) => {
    const g = cardGeometry(aspect, V, cutout);
    expect([g.rim, g.bezel, g.outerRadius]).toEqual(measures);
    expect(Object.values(g.outer)).toEqual(outer);
    expect(Object.values(g.inner)).toEqual(inner);
    expect(g.cutout).toEqual(cut);
    expect(findFrame(id).viewBox.height).toBe(g.viewBox.height);
  });

  it('names and captions with English fallbacks', () => {
    expect(frameDisplayName(findFrame('card-ipad'), 'de')).toBe('iPad');
    expect(frameDisplayName(findFrame('phone'), 'ja')).toBe('スマートフォン');
    expect(frameDisplayName(findFrame('monitor'), 'fr')).toBe('Monitor');
    expect(frameCaption(findFrame('monitor'), 'zh-CN')).toBe('显示器');
    expect(frameCaption(findFrame('macbook'), 'de')).toBe('MacBook Pro');
    expect(frameCaption(findFrame('card-windows'), 'ja')).toBe('Windows 11');
    expect(findFrame('card-ipad').name['zh-CN']).toBe('iPad');
  });

  it.each(['', null, undefined, 'toaster'])('findFrame(%j) gives none', (id) => expect(findFrame(id)).toBeNull());

  it('draws each frame as an SVG of its view box with the screen left open', () => {
    for (const f of DEVICE_FRAMES) {
      expect(f.svg).toContain(`viewBox="0 0 ${f.viewBox.width} ${f.viewBox.height}"`);
      expect(f.svg).toContain('id="alu-body"');
      expect(f.svg).toContain('id="alu-base"');
      const s = f.screen;
      expect(f.svg).toContain(roundedRectPath({ ...s, radius: s.radius }));
    }
    expect(roundedRectPath({ x: 0, y: 0, width: 10, height: 8, radius: 2 }))
      .toBe('M2 0 h6 a2 2 0 0 1 2 2 v4 a2 2 0 0 1 -2 2 h-6 a2 2 0 0 1 -2 -2 v-4 a2 2 0 0 1 2 -2 Z');
  });
});

describe('composeFramedImage', () => {
  it('paints the screen, the clipped image, the frame and the caption at the layout size', () => {
    let made;
    const create = (w, h) => { made = { width: w, height: h, getContext: () => (made.ctx ??= recordingContext()) }; return made; };
    const image = { width: 100, height: 50 };
    const frameImage = { id: 'svg' };
    const canvas = composeFramedImage(image, findFrame('macbook'), frameImage, 'de', create);
    expect([canvas.width, canvas.height]).toEqual([1280, 889]);
    const ctx = canvas.ctx;
    expect(calls(ctx, 'drawImage')).toEqual([
      ['drawImage', image, 116, 108, 1048, 524],
      ['drawImage', frameImage, 0, 0, 1280, 780],
    ]);
    expect(calls(ctx, 'fillText')).toEqual([['fillText', 'MacBook Pro', 640, 856]]);
    const sets = calls(ctx, 'set').map((c) => c.slice(1));
    expect(sets).toContainEqual(['font', '600 46px "Segoe UI", "Microsoft YaHei", "PingFang SC", system-ui, sans-serif']);
    expect(sets).toContainEqual(['fillStyle', '#0d1015']);
    expect(sets).toContainEqual(['fillStyle', '#8a93a2']);
  });

  it('throws without a 2D context', () => {
    expect(() => composeFramedImage({ width: 1, height: 1 }, findFrame('phone'), {}, 'en', () => ({ getContext: () => null })))
      .toThrow('canvas 2d context unavailable');
  });
});

describe('loadFrameImage', () => {
  const RealImage = globalThis.Image;
  afterEach(() => { globalThis.Image = RealImage; });

  it('loads each frame once, and forgets a failed load so a later call retries', async () => {
    let fail = true;
    const loads = [];
    globalThis.Image = class {
      set src(url) {
        loads.push(url);
        queueMicrotask(() => (fail ? this.onerror() : this.onload()));
      }
    };
    const frame = findFrame('card-ipad');
    const first = loadFrameImage(frame);
    expect(loadFrameImage(frame)).toBe(first);
    await expect(first).rejects.toThrow('frame svg failed to load: card-ipad');
    fail = false;
    const second = loadFrameImage(frame);
    expect(second).not.toBe(first);
    await expect(second).resolves.toBeTruthy();
    expect(loadFrameImage(frame)).toBe(second);
    expect(loads).toEqual([frameDataUrl(frame), frameDataUrl(frame)]);
    expect(loads[0].startsWith('data:image/svg+xml;charset=utf-8,%3Csvg')).toBe(true);
    vi.restoreAllMocks();
  });
});

describe('frameShot', () => {
  const image = { width: 10, height: 10 };
  it.each([
    ['card-ipad', 'card-ipad'],
    ['', 'macbook'],
    ['toaster', 'macbook'],
  ])('frames with %j as %s', async (id, used) => {
    const seen = [];
    const out = await frameShot(image, id, 'ja', () => {}, {
      loadFrameImage: async (f) => ({ svgOf: f.id }),
      composeFramedImage: (img, f, fi, lang) => { seen.push([f.id, fi.svgOf, lang]); return 'framed'; },
    });
    expect(out).toBe('framed');
    expect(seen).toEqual([[used, used, 'ja']]);
  });

  it.each([
    ['a failed load', async () => { throw new Error('frame svg failed to load: phone'); }, () => 'framed', 'frame svg failed to load: phone'],
    ['no 2D context', async () => ({}), () => { throw new Error('canvas 2d context unavailable'); }, 'canvas 2d context unavailable'],
  ])('keeps the plain image after %s and reports it', async (_, load, compose, message) => {
    const events = [];
    const out = await frameShot(image, 'phone', 'en', (name, detail) => events.push([name, detail]), {
      loadFrameImage: load, composeFramedImage: compose,
    });
    expect(out).toBe(image);
    expect(events).toEqual([['frame-compose-failed', { frame: 'phone', message }]]);
  });
});
