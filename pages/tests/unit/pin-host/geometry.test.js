// The pin host's geometry: host scale, the pointer mapped back through a
// pin's scale, flips and rotation, edges, cursors and the menu's place.
import { describe, expect, it } from 'vitest';
import {
  containRect, cursorForEdge, edgeAt, hostScale, pinImagePoint, pinLayerPoint, pinLocalPoint, pinStyle, placeMenu,
} from '../../../pin-host/geometry.js';

const HOST = { x: 100, y: 50, width: 800, height: 600 };
const pin = (rest = {}) => ({
  bounds: { x: 300, y: 150, width: 200, height: 100 }, width: 400, height: 200,
  scale: 1, rotation: 0, flipX: 1, flipY: 1, transformOrigin: { x: 100, y: 50 }, ...rest,
});

// Where the CSS transform scale(a, b) rotate(θ) about the origin shows the
// image pixel (ix, iy), in page pixels: written forward, independently of
// the inverse under test.
function shown(p, host, s, ix, iy) {
  const k = (p.bounds.width * s.sx) / p.width;
  const left = (p.bounds.x - host.x) * s.sx;
  const top = (p.bounds.y - host.y) * s.sy;
  const ox = p.transformOrigin.x * s.sx;
  const oy = p.transformOrigin.y * s.sy;
  const dx = ix * k - ox;
  const dy = iy * k - oy;
  const t = (p.rotation * Math.PI) / 180;
  const rx = Math.cos(t) * dx - Math.sin(t) * dy;
  const ry = Math.sin(t) * dx + Math.cos(t) * dy;
  return { x: left + ox + p.scale * p.flipX * rx, y: top + oy + p.scale * p.flipY * ry };
}

describe('hostScale', () => {
  it.each([
    ['same size', [800, 600], { width: 800, height: 600 }, { sx: 1, sy: 1 }],
    ['page twice the host', [800, 600], { width: 400, height: 300 }, { sx: 2, sy: 2 }],
    ['zero bounds divide by 1', [800, 600], { x: 0, y: 0, width: 0, height: 0 }, { sx: 800, sy: 600 }],
    ['missing bounds divide by 1', [10, 20], undefined, { sx: 10, sy: 20 }],
  ])('%s', (_name, [w, h], bounds, expected) => {
    expect(hostScale(w, h, bounds)).toEqual(expected);
  });
});

describe('pointer into a pin', () => {
  it.each([
    ['plain', {}, { sx: 1, sy: 1 }],
    ['rotated 90, flipped on x', { rotation: 90, flipX: -1 }, { sx: 1, sy: 1 }],
    ['rotated 33, scaled 2, flipped on y, off-centre origin', { rotation: 33, scale: 2, flipY: -1, transformOrigin: { x: 20, y: 80 } }, { sx: 1, sy: 1 }],
    ['scale 0.5, rotated 270, at host scale 2', { rotation: 270, scale: 0.5 }, { sx: 2, sy: 2 }],
  ])('%s: the layer point is the image pixel shown under the pointer', (_name, rest, s) => {
    const p = pin(rest);
    for (const [ix, iy] of [[0, 0], [399, 0], [123, 177], [250, 40]]) {
      const at = shown(p, HOST, s, ix, iy);
      const back = pinLayerPoint(p, HOST, s, at.x, at.y);
      expect(back.x).toBeCloseTo(ix, 6);
      expect(back.y).toBeCloseTo(iy, 6);
    }
  });

  it('local and image points are clamped into the box and the image', () => {
    const p = pin();
    const s = { sx: 1, sy: 1 };
    // Box on the page: (200, 100) to (400, 200).
    expect(pinLocalPoint(p, HOST, s, 250, 120)).toEqual({ x: 50, y: 20 });
    expect(pinLocalPoint(p, HOST, s, 100, 900)).toEqual({ x: 0, y: 100 });
    expect(pinImagePoint(p, HOST, s, 900, 90)).toEqual({ x: 399, y: 0 });
    // After the wheel scaled it: the origin follows the new scale.
    expect(pinLocalPoint(pin({ scale: 2, transformOrigin: { x: 0, y: 0 } }), HOST, s, 250, 120)).toEqual({ x: 25, y: 10 });
  });

  it('a box whose shape differs from the picture shows it centred ("contain")', () => {
    expect(containRect(400, 100, 200, 100)).toEqual({ x: 100, y: 0, k: 1 });
    const wide = pin({ bounds: { x: 300, y: 150, width: 400, height: 100 }, transformOrigin: { x: 200, y: 50 } });
    // The 400 × 200 picture fills 200 × 100 in the middle of the 400 × 100 box.
    expect(pinLayerPoint(wide, HOST, { sx: 1, sy: 1 }, 300, 100)).toEqual({ x: 0, y: 0 });
    expect(pinImagePoint(wide, HOST, { sx: 1, sy: 1 }, 210, 150)).toEqual({ x: 0, y: 100 });
  });

  it('style: box relative to the host bounds, flips folded into the scale, origin scaled', () => {
    // The window lays the opacity on: the page draws every pin opaque, with
    // an edge 2 px wide on screen at any zoom.
    expect(pinStyle(pin({ scale: 1.5, flipX: -1, rotation: 90, zIndex: 7, opacity: 0.4 }), HOST, { sx: 2, sy: 2 })).toEqual({
      boxShadow: '0 0 0 0.6666666666666666px #ffffff, 0 0 0 1.3333333333333333px #2b3240',
      left: '400px', top: '200px', width: '400px', height: '200px', zIndex: '7', opacity: '1',
      transform: 'scale(-1.5, 1.5) rotate(90deg)', transformOrigin: '200px 100px',
    });
    expect(pinStyle(pin({ scale: 0.5 }), HOST, { sx: 1, sy: 1 }).boxShadow).toBe('0 0 0 2px #ffffff, 0 0 0 4px #2b3240');
  });
});

describe('edges and cursors', () => {
  const box = { left: 100, top: 100, right: 300, bottom: 200 };
  it.each([
    [103, 104, 'nw', 'nwse-resize'],
    [200, 150, '', 'move'],
    [299, 150, 'e', 'ew-resize'],
    [200, 195, 's', 'ns-resize'],
    [296, 105, 'ne', 'nesw-resize'],
    [104, 198, 'sw', 'nesw-resize'],
    [296, 197, 'se', 'nwse-resize'],
  ])('(%s, %s) gives "%s"', (x, y, edge, cursor) => {
    expect(edgeAt(box, x, y)).toBe(edge);
    expect(cursorForEdge(edge)).toBe(cursor);
  });

  it('on a box 16 px tall or less a press near both edges is "n"', () => {
    expect(edgeAt({ left: 0, top: 0, right: 100, bottom: 16 }, 50, 8)).toBe('n');
  });
});

describe('placeMenu', () => {
  it.each([
    ['at the pointer', [50, 60], { left: 50, top: 60 }],
    ['kept inside on the right and bottom', [790, 590], { left: 588, top: 296 }],
    ['kept 4 px from the top-left', [-20, 1], { left: 4, top: 4 }],
  ])('%s', (_name, [x, y], expected) => {
    expect(placeMenu(x, y, 208, 300, 800, 600)).toEqual(expected);
  });
});
