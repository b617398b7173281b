import { describe, expect, it } from 'vitest';
import { findFrame, frameLayout } from '../../../assets/frames/index.js';

describe('frameLayout', () => {
  it.each([
    // frame, image, output, image box, radius, caption size, baseline
    ['macbook', 100, 50, [1280, 889], [116, 108, 1048, 524], 9.64, 46, 856],
    ['macbook', 1048, 652, [1280, 889], [116, 44, 1048, 652], 12, 46, 856],
    ['card-windows', 2560, 1440, [2719, 1829], [79, 79, 2560, 1440], null, 97, null],
    ['phone', 10000, 10000, [3868, 8192], [250, 2246, 3369, 3369], null, null, null],
    ['monitor', 640, 400, [1280, 989], [144, 46, 992, 620], null, null, null],
    ['macbook', 1, 1, [1280, 889], [314, 44, 652, 652], null, null, null],
    ['macbook', 0, 0, [1280, 889], [314, 44, 652, 652], null, null, null],
  ])('%s with %i × %i', (id, w, h, out, image, radius, captionSize, baseline) => {
    const l = frameLayout(findFrame(id), w, h);
    expect([l.width, l.height]).toEqual(out);
    expect([l.image.x, l.image.y, l.image.width, l.image.height]).toEqual(image);
    if (radius !== null) expect(l.image.radius).toBeCloseTo(radius, 2);
    if (captionSize !== null) expect(l.caption.size).toBe(captionSize);
    if (baseline !== null) expect(l.caption.baseline).toBe(baseline);
    expect(Math.max(l.width, l.height)).toBeLessThanOrEqual(8192);
  });

  it('scales card-windows by 1440 / 678 and the caption letter spacing with it', () => {
    const l = frameLayout(findFrame('card-windows'), 2560, 1440);
    expect(l.scale).toBeCloseTo(1440 / 678, 9);
    expect(l.caption.letterSpacing).toBe(8);
    expect(frameLayout(findFrame('macbook'), 100, 50).caption.letterSpacing).toBe(4);
  });

  it('draws the frame image over the whole device, not the caption band', () => {
    const l = frameLayout(findFrame('phone'), 10000, 10000);
    expect(l.frameImageHeight).toBe(Math.round((1260 * 3868) / 620));
  });
});
