import { describe, expect, it } from 'vitest';
import {
  MAGNIFIER_CELLS, Magnifier, formatColor, magnifierKeyAction, placeMagnifier, toolTitle, ENGLISH_TOOLBAR,
} from '../../../assets/toolbar/index.js';
import { calls, recordingContext } from '../annotation/recording-context.js';

describe('formatColor', () => {
  it.each([
    [0, 10, 255, 'hex', '#000AFF'],
    [0, 10, 255, 'rgb', 'rgb(0, 10, 255)'],
    [255, 59, 48, 'hex', '#FF3B30'],
    [255, 59, 48, 'anything', '#FF3B30'],
    [255, 59, 48, 'rgb', 'rgb(255, 59, 48)'],
  ])('(%i, %i, %i, %s) is %s', (r, g, b, mode, text) => expect(formatColor(r, g, b, mode)).toBe(text));
});

describe('placeMagnifier', () => {
  it.each([
    [10, 10, 1920, 1080, { x: 24, y: 24 }],
    [1900, 1070, 1920, 1080, { x: 1798, y: 884 }],
    [1818, 894, 1920, 1080, { x: 1832, y: 908 }],
    [1819, 895, 1920, 1080, { x: 1717, y: 709 }],
    [50, 50, 100, 100, { x: 0, y: 0 }],
  ])('anchor (%i, %i) on %i × %i', (ax, ay, w, h, expected) => expect(placeMagnifier(ax, ay, w, h)).toEqual(expected));
});

describe('Magnifier.draw', () => {
  const source = { width: 20, height: 20 };

  it('draws the available cells, the frames and a readout', () => {
    const ctx = recordingContext();
    const m = new Magnifier();
    const box = m.draw(ctx, source, () => ({ r: 255, g: 59, b: 48 }), 2.4, 3.6, 1920, 1080, 'hex');
    expect(MAGNIFIER_CELLS).toBe(11);
    expect(box).toEqual({ x: 16, y: 18 });
    // Source square starts at (-3, -1): 3 columns and 1 row fall outside.
    expect(calls(ctx, 'drawImage')).toEqual([['drawImage', source, 0, 0, 8, 10, 16 + 24, 18 + 8, 64, 80]]);
    expect(calls(ctx, 'strokeRect').map((c) => c.slice(1))).toEqual([
      [14.5, 16.5, 91, 91], [15.5, 17.5, 89, 89], [57, 59, 6, 6], [26.5, 131.5, 12, 12],
    ]);
    expect(calls(ctx, 'fillText').map((c) => c.slice(1, 4))).toEqual([
      ['( 2 , 4 )', 26, 120.5], ['#FF3B30', 45, 141.5],
      ['按 C 复制颜色值', 26, 162.5], ['按 Shift 切换 RGB/HEX', 26, 183.5],
    ]);
    // The stand-in measures 7 px a character: the longer hint (18) sets the width.
    expect(calls(ctx, 'fillRect')[0]).toEqual(['fillRect', 16, 106, 18 * 7 + 20, 84]);
    expect(m.lastText).toBe('2,4 #FF3B30');
  });

  it('without a pixel shows no swatch and ends its text in "-"', () => {
    const ctx = recordingContext();
    const m = new Magnifier();
    m.draw(ctx, source, () => undefined, 500, 500, 1920, 1080, 'rgb', { x: 0, y: 0 }, { x: 100, y: 100 });
    expect(calls(ctx, 'drawImage')).toEqual([]);
    expect(calls(ctx, 'fillText').map((c) => c[1])).toEqual(['( 500 , 500 )', '按 C 复制颜色值', '按 Shift 切换 RGB/HEX']);
    expect(m.lastText).toBe('500,500 -');
  });

  it('reads through the source offset and writes rgb as three numbers', () => {
    const ctx = recordingContext();
    const m = new Magnifier();
    m.draw(ctx, { width: 11, height: 11 }, () => ({ r: 1, g: 2, b: 3 }), 105, 205, 800, 600, 'rgb', { x: 100, y: 200 }, { x: 40, y: 40 });
    expect(calls(ctx, 'drawImage')[0].slice(2)).toEqual([0, 0, 11, 11, 54, 54, 88, 88]);
    expect(m.lastText).toBe('105,205 1, 2, 3');
  });

  it('widens the panel for long texts', () => {
    const ctx = recordingContext();
    new Magnifier().draw(ctx, source, () => ({ r: 1, g: 2, b: 3 }), 123456789, 987654321, 1e10, 1e10, 'hex');
    // "( 123456789 , 987654321 )" is 25 characters of 7 px in the stand-in.
    expect(calls(ctx, 'fillRect')[0][3]).toBe(25 * 7 + 24);
  });
});

describe('keys and texts', () => {
  it.each([
    [{ key: 'Alt' }, false, 'toggle-sticky'],
    [{ key: 'Shift' }, true, 'toggle-format'],
    [{ key: 'Shift', repeat: true }, true, null],
    [{ key: 'Shift' }, false, null],
    [{ key: 'c' }, true, 'copy-color'],
    [{ key: 'C' }, true, 'copy-color'],
    [{ key: 'c', ctrlKey: true }, true, null],
    [{ key: 'c' }, false, null],
  ])('%j with the magnifier visible=%s → %s', (event, visible, action) => expect(magnifierKeyAction(event, { visible })).toBe(action));

  it('fills the tool title', () => {
    expect(toolTitle(ENGLISH_TOOLBAR, 'rect')).toBe('Rectangle tool');
    expect(toolTitle({ toolTitle: '{label} / {other}', tools: {} }, 'pen')).toBe('pen / {other}');
  });
});
