// Recognised lines as CSV and plain text: the column layout from word boxes,
// the text split it falls back to, CSV quoting and the megabyte texts.
import { describe, expect, it } from 'vitest';
import {
  csvCell, formatMegabytes, groupLineWords, layoutOcrColumns, layoutOcrTable, linesFromText, medianOf, splitCells, toCsv,
  toPlainText,
} from '../../../overlay/ocr-layout.js';

const word = (text, x, w, h = 10) => ({ text, x, y: 0, w, h });

// Word height 10: cells merge across gaps up to 6 pixels.
const TABLE = [
  { text: 'Item name Price', words: [word('Item', 0, 30), word('name', 33, 30), word('Price', 100, 30)] },
  { text: 'Tea 30', words: [word('Tea', 2, 20), word('30', 104, 15)] },
];

describe('column layout', () => {
  it('merges words across small gaps and clusters cells into columns', () => {
    expect(layoutOcrTable(TABLE)).toEqual({ rows: [['Item name', 'Price'], ['Tea', '30']], columnCount: 2 });
  });

  it.each([
    ['a gap of exactly 0.6 of the median height joins the cell', 6, [['a b', ''], ['c', 'z']]],
    ['a wider gap opens a cell, and a column of its own', 6.5, [['a', 'b', ''], ['c', '', 'z']]],
  ])('%s', (_name, gap, rows) => {
    const lines = [
      { text: '', words: [word('a', 0, 10), word('b', 10 + gap, 10)] },
      { text: '', words: [word('c', 0, 10), word('z', 200, 10)] },
    ];
    expect(layoutOcrColumns(lines)).toEqual(rows);
  });

  it('pads short rows; a tolerance option replaces the word-gap rule', () => {
    const lines = [
      { text: 'x y z', words: [word('x', 0, 5), word('y', 50, 5), word('z', 100, 5)] },
      { text: 'p', words: [word('p', 0, 5)] },
    ];
    expect(layoutOcrTable(lines).rows).toEqual([['x', 'y', 'z'], ['p', '', '']]);
    // A tolerance of 60 joins every gap: one column, so the texts are split.
    expect(layoutOcrTable(lines, { tolerance: 60 }).rows).toEqual([['x y z'], ['p']]);
  });

  it.each([
    ['no word boxes', [{ text: 'Item  Price' }, { text: 'Tea  30' }], [['Item', 'Price'], ['Tea', '30']]],
    ['one column only', [{ text: 'a\tb', words: [word('ab', 0, 20)] }, { text: 'c', words: [word('c', 1, 5)] }], [['a', 'b'], ['c']]],
    // Numbers the back end could not write arrive as null: such a word has
    // no place, so the line texts are split and no word is lost.
    ['a word without an x', [
      { text: 'Item  Price', words: [word('Item', 0, 30), { ...word('Price', 100, 30), x: null }] },
      { text: 'Tea  30', words: [word('Tea', 0, 20), word('30', 100, 15)] },
    ], [['Item', 'Price'], ['Tea', '30']]],
    ['a word without a width', [
      { text: 'a  b', words: [word('a', 0, 5), { ...word('b', 50, 5), w: null }] },
      { text: 'c  d', words: [word('c', 0, 5), word('d', 50, 5)] },
    ], [['a', 'b'], ['c', 'd']]],
  ])('falls back to the line texts: %s', (_name, lines, rows) => {
    expect(layoutOcrColumns(lines)).toEqual(rows);
  });

  it('a missing height only leaves the word out of the median', () => {
    const withNull = TABLE.map((line) => ({ ...line, words: line.words.map((w, i) => (i === 0 ? { ...w, h: null } : w)) }));
    expect(layoutOcrColumns(withNull)).toEqual(layoutOcrColumns(TABLE));
    // Infinite heights would make every gap small enough to merge.
    const infinite = TABLE.map((line) => ({ ...line, words: line.words.map((w) => ({ ...w, h: w.text === 'Tea' ? Infinity : w.h })) }));
    expect(layoutOcrColumns(infinite)).toEqual([['Item name', 'Price'], ['Tea', '30']]);
  });

  it('groups a line by x whatever the order the words come in', () => {
    const line = { words: [word('c', 40, 5), word('a', 0, 5), word('b', 8, 5)] };
    expect(groupLineWords(line, 2)).toEqual([{ x: 0, text: 'a' }, { x: 8, text: 'b' }, { x: 40, text: 'c' }]);
    expect(groupLineWords(line, 3)).toEqual([{ x: 0, text: 'a b' }, { x: 40, text: 'c' }]);
    expect(groupLineWords({ text: 'no words' }, 3)).toEqual([]);
  });
});

describe('text helpers', () => {
  it.each([
    [[], 0], [[3, 1, 2], 2], [[4, 1, 3, 2], 2.5], [[7], 7],
  ])('medianOf(%j) = %s', (values, median) => {
    expect(medianOf(values)).toBe(median);
  });

  it.each([
    ['  Item  Price ', ['Item', 'Price']],
    ['one two', ['one two']],
    ['a\tb\t\tc', ['a', 'b', '', 'c']],
    ['甲\u3000\u3000乙\u3000丙', ['甲', '乙', '丙']],
    ['x   y    z', ['x', 'y', 'z']],
  ])('splitCells(%j)', (line, cells) => {
    expect(splitCells(line)).toEqual(cells);
  });

  it.each([
    ['plain', 'plain'], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], ['cr\r', '"cr\r"'], ['', ''],
  ])('csvCell(%j) = %j', (cell, written) => {
    expect(csvCell(cell)).toBe(written);
  });

  it('CSV: rows joined by LF with a final LF; nothing for no rows', () => {
    expect(toCsv(layoutOcrTable(linesFromText('Item  Price\nTea  30')).rows)).toBe('Item,Price\nTea,30\n');
    expect(toCsv([])).toBe('');
  });

  it('plain text joins the lines without a final line end; text splits into lines at LF', () => {
    expect(toPlainText(TABLE)).toBe('Item name Price\nTea 30');
    expect(linesFromText('a\n\nb')).toEqual([{ text: 'a' }, { text: '' }, { text: 'b' }]);
  });

  it.each([
    [1572864, '1.5 MB'], [4819576, '4.6 MB'], [0, '0.0 MB'], [-20, '0.0 MB'], [null, '0.0 MB'], [NaN, '0.0 MB'],
  ])('formatMegabytes(%s) = %s', (bytes, shown) => {
    expect(formatMegabytes(bytes)).toBe(shown);
  });
});
