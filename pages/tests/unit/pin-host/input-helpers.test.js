// Wheel steps with touchpad gathering, drop links, and the snapshot as the
// page takes it.
import { describe, expect, it } from 'vitest';
import { WHEEL_IDLE_MS, WheelSteps } from '../../../pin-host/wheel.js';
import { firstUriListLine, localPathOfLink } from '../../../pin-host/drop.js';
import { detailWithId, lacksBase, normalizeSnapshot } from '../../../pin-host/host.js';

// Feeds [deltaY, deltaX?, deltaMode?] events 16 ms apart; answers the steps.
function run(events, { wheel = new WheelSteps(), stream = 'p', start = 0 } = {}) {
  return events.map(([dy, dx = 0, mode = 0], i) => wheel.step({ deltaY: dy, deltaX: dx, deltaMode: mode, timeStamp: start + i * 16 }, stream))
    .filter((s) => s !== 0);
}
const times = (n, event) => Array(n).fill(event);

describe('WheelSteps', () => {
  it.each([
    ['a notch up is one step up, whatever its size', [[-100], [-240], [-40]], [1, 1, 1]],
    ['a notch down, and a sideways notch, step down', [[100], [0, 120]], [-1, -1]],
    ['a line-mode notch counts as a notch', [[-3, 0, 1]], [1]],
    ['19 fine deltas: nothing yet', times(19, [-2]), []],
    ['20 fine deltas: one step', times(20, [-2]), [1]],
    ['60 fine deltas: three steps', times(60, [-2]), [1, 1, 1]],
    ['a burst that turns round starts again', [...times(15, [-2]), ...times(15, [2])], []],
    ['no delta at all is no step', [[0, 0]], []],
  ])('%s', (_name, events, steps) => {
    expect(run(events)).toEqual(steps);
  });

  it('a pause or another pin/modifier drops what gathered', () => {
    const wheel = new WheelSteps();
    expect(run(times(15, [-2]), { wheel })).toEqual([]);
    expect(run(times(15, [-2]), { wheel, start: 15 * 16 + WHEEL_IDLE_MS + 1 })).toEqual([]);
    expect(run(times(15, [-2]), { wheel, stream: 'other', start: 2000 })).toEqual([]);
  });
});

describe('drops', () => {
  it.each([
    ['first line', 'http://a/x.png\nhttp://a/y.png', 'http://a/x.png'],
    ['comments and blank lines skipped, CRLF trimmed', '# note\r\n\r\nhttps://a/y.png\r\n', 'https://a/y.png'],
    ['nothing usable', '#only\n\n', ''],
    ['no data', undefined, ''],
  ])('first uri-list line: %s', (_name, text, line) => {
    expect(firstUriListLine(text)).toBe(line);
  });

  it.each([
    ['file:///home/me/a%20b.png', '/home/me/a b.png'],
    ['file://localhost/tmp/c.png', '/tmp/c.png'],
    ['file://other-host/tmp/c.png', ''],
    ['https://example.test/a.png', ''],
    ['', ''],
  ])('local path of %s', (link, path) => {
    expect(localPathOfLink(link)).toBe(path);
  });
});

describe('snapshot as the page takes it', () => {
  it('keeps one record per id, and reads a missing list, bounds or language as empty defaults', () => {
    const rec = (id) => ({ id, bounds: { x: 0, y: 0, width: 40, height: 40 } });
    expect(normalizeSnapshot({ pins: [rec('a'), rec('b'), rec('a'), { id: 'c' }, null], language: 'de' }).pins.map((p) => p.id))
      .toEqual(['a', 'b']);
    expect(normalizeSnapshot({ hostBounds: 5 })).toEqual({ hostBounds: { x: 0, y: 0, width: 1, height: 1 }, pins: [], language: 'en' });
  });

  it('a record takes what it leaves out from the pin shown now; a pin it never had needs its picture', () => {
    const shown = [{ id: 'a', dataUrl: 'data:a', bounds: { x: 0, y: 0, width: 40, height: 40 }, text: 'note', scale: 2 }];
    const next = normalizeSnapshot({ pins: [{ id: 'a', bounds: { x: 5, y: 0, width: 40, height: 40 }, text: null }] }, shown);
    expect(next.pins).toEqual([{ id: 'a', dataUrl: 'data:a', bounds: { x: 5, y: 0, width: 40, height: 40 }, text: null, scale: 2 }]);
    expect(next.pins[0].dataUrl).toBe(shown[0].dataUrl);
    // A pin that left the list is gone; coming back it would need all of it.
    expect(normalizeSnapshot({ pins: [] }, shown).pins).toEqual([]);
    expect(lacksBase({ pins: [{ id: 'a' }] }, shown)).toBe(false);
    expect(lacksBase({ pins: [{ id: 'b', bounds: {} }] }, shown)).toBe(true);
    expect(lacksBase({ pins: [{ id: 'b', dataUrl: 'data:b' }] }, shown)).toBe(false);
    expect(lacksBase(null, shown)).toBe(false);
  });

  it.each([
    [{ tool: 'rect' }, { id: 'p', tool: 'rect' }],
    [null, { id: 'p', detail: null }],
    [[1, 2], { id: 'p', detail: [1, 2] }],
    ['x', { id: 'p', detail: 'x' }],
  ])('editor detail %j goes out as %j', (detail, expected) => {
    expect(detailWithId('p', detail)).toEqual(expected);
  });
});
