import { describe, expect, it } from 'vitest';
import {
  clampRect, dragGeometry, hitTestSelection, moveRect, nudgeEdge, wholePixelRect,
} from '../../../overlay/geometry.js';
import { detectWindowAt, pickElementAt, windowKey } from '../../../overlay/picking.js';
import { PerfSampler } from '../../../overlay/perf.js';
import { qrToastText } from '../../../overlay/toast.js';

const W = 1000;
const H = 750;
const sel = { x: 100, y: 100, width: 200, height: 100 };

describe('selection geometry', () => {
  it.each([
    [{ x: 100, y: 100 }, 'nw'], [{ x: 300, y: 100 }, 'ne'], [{ x: 100, y: 200 }, 'sw'], [{ x: 300, y: 204 }, 'se'],
    // an edge's band reaches across the whole stage
    [{ x: 900, y: 103 }, 'n'], [{ x: 5, y: 200 }, 's'], [{ x: 96, y: 600 }, 'w'], [{ x: 306, y: 150 }, 'e'],
    [{ x: 200, y: 150 }, 'move'], [{ x: 500, y: 500 }, 'new'],
  ])('hit test at %j is %s', (p, handle) => {
    expect(hitTestSelection(sel, p, 6)).toBe(handle);
  });

  it('no selection hits "new"', () => {
    expect(hitTestSelection(null, { x: 1, y: 1 }, 6)).toBe('new');
  });

  it.each([
    ['new from the anchor to the pointer', { handle: 'new', anchor: { x: 50, y: 60 }, base: null }, { x: 20, y: 90 }, { x: 20, y: 60, width: 30, height: 30 }],
    ['move by the travel', { handle: 'move', anchor: { x: 0, y: 0 }, base: sel }, { x: 5, y: -7 }, { x: 105, y: 93, width: 200, height: 100 }],
    ['an edge past the opposite one flips', { handle: 'w', anchor: { x: 100, y: 0 }, base: sel }, { x: 350, y: 0 }, { x: 300, y: 100, width: 50, height: 100 }],
    ['a corner moves two edges', { handle: 'se', anchor: { x: 300, y: 200 }, base: sel }, { x: 310, y: 190 }, { x: 100, y: 100, width: 210, height: 90 }],
  ])('drag: %s', (_n, drag, p, want) => {
    expect(dragGeometry(drag, p)).toEqual(want);
  });

  it('clamp keeps a moved size at the edge and cuts an oversized one', () => {
    expect(clampRect({ x: 950, y: -5, width: 100, height: 50 }, W, H)).toEqual({ x: 900, y: 0, width: 100, height: 50 });
    expect(clampRect({ x: -10, y: 10, width: 2000, height: 50 }, W, H)).toEqual({ x: 0, y: 10, width: 1000, height: 50 });
  });

  it('keyboard edits: Ctrl+Up at the top edge still grows, a full-height one does not, moves stop at the edge', () => {
    const top = { x: 10, y: 0, width: 50, height: 40 };
    expect(nudgeEdge(top, 'ArrowUp', true, W, H)).toEqual({ x: 10, y: 0, width: 50, height: 41 });
    const tall = { x: 10, y: 0, width: 50, height: H };
    expect(nudgeEdge(tall, 'ArrowUp', true, W, H)).toEqual(tall);
    expect(nudgeEdge(top, 'ArrowRight', false, W, H)).toEqual({ x: 10, y: 0, width: 49, height: 40 });
    expect(moveRect(top, 'ArrowUp', W, H)).toEqual(top);
    expect(moveRect(top, 'ArrowLeft', W, H)).toEqual({ ...top, x: 9 });
  });

  it.each([
    ['halves round upward', { x: 10.5, y: 20.4, width: 30.5, height: 10.5 }, { x: 11, y: 20, width: 30, height: 11 }],
    ['fractions from a 1.25 scale', { x: 126.25, y: 97, width: 290.5, height: 217.75 }, { x: 126, y: 97, width: 291, height: 218 }],
    ['never a pixel past the far edge', { x: 899.6, y: 700.5, width: 100.4, height: 49.5 }, { x: 900, y: 701, width: 100, height: 49 }],
    ['the whole display', { x: 0, y: 0, width: W, height: H }, { x: 0, y: 0, width: W, height: H }],
  ])('whole-pixel rectangle: %s', (_n, r, want) => {
    const got = wholePixelRect(r, W, H);
    expect(got).toEqual(want);
    expect(got.x + got.width).toBeLessThanOrEqual(W);
    expect(got.y + got.height).toBeLessThanOrEqual(H);
  });
});

describe('picking', () => {
  const windows = [{ x: 0, y: 0, width: 100, height: 100 }, { x: 50, y: 50, width: 10, height: 10 }, { x: 40, y: 40, width: 10, height: 10 }];

  it('the topmost window wins, never a smaller one behind it; right and bottom edges are outside', () => {
    expect(detectWindowAt(windows, { x: 55, y: 55 }, 'window')).toBe(windows[0]);
    expect(detectWindowAt(windows.slice(1), { x: 55, y: 55 }, 'window')).toBe(windows[1]);
    expect(detectWindowAt([windows[2], { x: 40, y: 40, width: 10, height: 10 }], { x: 45, y: 45 }, 'element')).toBe(windows[2]);
    expect(detectWindowAt([windows[1], windows[0]], { x: 5, y: 5 }, 'window')).toBe(windows[0]);
    expect(detectWindowAt(windows, { x: 100, y: 5 }, 'window')).toBeNull();
    expect(detectWindowAt(windows, { x: 5, y: 5 }, 'off')).toBeNull();
    expect(windowKey(windows[1])).toBe('50,50,10,10');
    expect(windowKey(null)).toBe('none');
  });

  const el = (x, y, width, height, t) => ({ rect: { x, y, width, height }, controlType: `ControlType.${t}` });
  it.each([
    ['a small icon gives its button', [el(0, 0, 500, 500, 'Window'), el(10, 10, 80, 30, 'Button'), el(15, 15, 20, 20, 'Image')], 'Button'],
    ['a large image stays', [el(10, 10, 80, 60, 'Button'), el(15, 15, 40, 40, 'Image')], 'Image'],
    ['a text gives its list item', [el(0, 0, 100, 30, 'ListItem'), el(5, 5, 40, 15, 'Text')], 'ListItem'],
    ['a text in a list item over 4 times as wide stays', [el(0, 0, 200, 30, 'ListItem'), el(5, 5, 40, 20, 'Text')], 'Text'],
    ['a text in a pane stays', [el(0, 0, 50, 30, 'Pane'), el(5, 5, 40, 20, 'Text')], 'Text'],
    ['text in a group in a button gives the button', [el(0, 0, 90, 40, 'Button'), el(2, 2, 60, 20, 'Group'), el(5, 5, 40, 15, 'Text')], 'Button'],
  ])('element refinement: %s', (_n, elements, want) => {
    expect(pickElementAt(elements, { x: 20, y: 20 }).controlType).toBe(`ControlType.${want}`);
  });
});

describe('perf sampler and toast text', () => {
  it('aggregates n, total and max and empties on flush', () => {
    const p = new PerfSampler(() => 0);
    p.record('redraw-ms', 3);
    p.record('redraw-ms', 1);
    p.count('mousemove');
    expect(p.flush()).toEqual({ 'redraw-ms': { n: 2, total: 4, max: 3 }, mousemove: { n: 1, total: 0, max: 0 } });
    expect(p.flush()).toEqual({});
  });

  it('QR texts over 40 characters are cut with an ellipsis, no space after the colon', () => {
    expect(qrToastText('QR code copied', 'a'.repeat(41))).toBe(`QR code copied:${'a'.repeat(40)}\u2026`);
    expect(qrToastText('QR code copied', 'b'.repeat(40))).toBe(`QR code copied:${'b'.repeat(40)}`);
  });
});
