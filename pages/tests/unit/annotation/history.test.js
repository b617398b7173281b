import { describe, expect, it } from 'vitest';
import { AnnotationHistory } from '../../../assets/annotation/index.js';

const rect = (id, x = 0) => ({ id, kind: 'rect', color: '#ff3b30', width: 4, opacity: 1, rect: { x, y: 0, width: 10, height: 10 } });
const text = (id, rotation) => ({
  id, kind: 'text', color: '#000000', width: 4, opacity: 1, rect: { x: 0, y: 0, width: 50, height: 20 }, text: 'hi', fontSize: 16,
  ...(rotation === undefined ? {} : { rotation }),
});
const ids = (h) => h.shapes.map((s) => s.id);

describe('AnnotationHistory', () => {
  it.each([
    ['undo on an empty store', (h) => h.undo(), false, [], false, false],
    ['redo on an empty store', (h) => h.redo(), false, [], false, false],
    ['add then undo', (h) => { h.add(rect('a')); return h.undo(); }, true, [], false, true],
    ['add, undo, redo', (h) => { h.add(rect('a')); h.undo(); return h.redo(); }, true, ['a'], true, false],
    ['add after undo drops the redo side', (h) => { h.add(rect('a')); h.undo(); h.add(rect('b')); return h.redo(); }, false, ['b'], true, false],
    ['remove of an unknown id adds no step', (h) => { h.remove('nope'); return h.canUndo; }, false, [], false, false],
    ['remove of a known id is one step', (h) => { h.add(rect('a')); h.add(rect('b')); h.remove('a'); return h.undo(); }, true, ['a', 'b'], true, true],
    ['replace of an unknown id changes nothing', (h) => { h.replace(rect('zz', 5)); return h.canUndo; }, false, [], false, false],
    ['clear cannot be undone', (h) => { h.add(rect('a')); h.add(rect('b')); h.undo(); h.clear(); return h.undo() || h.redo(); }, false, [], false, false],
  ])('%s', (_, act, answer, shown, canUndo, canRedo) => {
    const h = new AnnotationHistory();
    expect(act(h)).toBe(answer);
    expect(ids(h)).toEqual(shown);
    expect([h.canUndo, h.canRedo]).toEqual([canUndo, canRedo]);
  });

  it('keeps paint order and replaces in place', () => {
    const h = new AnnotationHistory([rect('a'), rect('b'), rect('c')]);
    h.replace(rect('b', 40));
    expect(ids(h)).toEqual(['a', 'b', 'c']);
    expect(h.shapes[1].rect.x).toBe(40);
    expect(h.undo()).toBe(true);
    expect(h.shapes[1].rect.x).toBe(0);
  });

  it('undoes a whole rotation gesture in one step', () => {
    const h = new AnnotationHistory();
    h.add(text('t'));
    h.replace(text('t', 10));
    for (const r of [20, 45, 90]) h.replaceTransient(text('t', r));
    expect(h.shapes[0].rotation).toBe(90);
    expect(h.undo()).toBe(true);
    expect(h.shapes[0].rotation).toBeUndefined();
    expect(h.redo()).toBe(true);
    expect(h.shapes[0].rotation).toBe(90);
  });

  it('replaceTransient keeps the redo side and adds no step', () => {
    const h = new AnnotationHistory();
    h.add(rect('a'));
    h.add(rect('b'));
    h.undo();
    h.replaceTransient(rect('a', 7));
    expect(h.canRedo).toBe(true);
    h.undo();
    expect(h.canUndo).toBe(false);
    h.replaceTransient(rect('missing', 1));
    expect(ids(h)).toEqual([]);
  });

  it('never lets a caller hold an object inside the store', () => {
    const initial = [rect('a')];
    const h = new AnnotationHistory(initial);
    initial[0].rect.x = 99;
    const shape = { id: 'p', kind: 'pen', color: '#000', width: 2, opacity: 1, points: [{ x: 1, y: 1 }] };
    h.add(shape);
    shape.points.push({ x: 5, y: 5 });
    shape.points[0].x = 50;
    const read = h.shapes;
    read[0].rect.x = 77;
    read[1].points[0].x = 77;
    read.pop();
    expect(h.shapes).not.toBe(h.shapes);
    expect(h.shapes[0].rect.x).toBe(0);
    expect(h.shapes[1].points).toEqual([{ x: 1, y: 1 }]);
    h.undo();
    h.redo();
    expect(h.shapes[1].points).toEqual([{ x: 1, y: 1 }]);
  });
});
