// Element trees of the overlay page: the window under the pointer as the
// snip began is asked about before the pointer moves, and a pointer that
// rests on a window gets that window's elements whatever became of a request
// still out, without another move.
import { afterEach, describe, expect, it } from 'vitest';
import { WINDOWS, openOverlay } from './overlay-rig.js';

let overlay = null;
afterEach(async () => {
  await overlay?.close();
  overlay = null;
});

const centre = (r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
const until = (o, fn, arg) => o.page.waitForFunction(fn, arg, { timeout: 5000 });
const treeCalls = (o) => o.calls('snip_list_automation_elements');

describe('element trees while a request is in flight', () => {
  // The lower window's request is held until the test answers it; the top
  // window answers its button at once.
  const [top, below] = WINDOWS;
  const topButton = { x: 160, y: 130, width: 80, height: 40 };
  const belowOnly = { x: below.x + below.width - 20, y: below.y + below.height - 20 };

  async function hoverBelowThenRestOnTop() {
    overlay = await openOverlay({ scale: 1 });
    const o = overlay;
    await o.ready();
    await o.page.evaluate(([t, tb]) => {
      const inside = (r, p) => p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
      window.__heldTree = null;
      window.__fakeBridge.setHandler('snip_list_automation_elements', ({ point }) => {
        if (inside(t, point)) return { ok: true, elements: [{ rect: tb, controlType: 'ControlType.Button' }] };
        return new Promise((resolve) => { window.__heldTree = resolve; });
      });
    }, [top, topButton]);
    await o.page.mouse.move(belowOnly.x, belowOnly.y);
    await until(o, () => window.__heldTree !== null);
    const onButton = centre(topButton);
    await o.page.mouse.move(onButton.x, onButton.y);
    // Long past the request delay: the top window's request found the lower
    // one's still out.
    await o.page.waitForTimeout(600);
    expect(await treeCalls(o)).toHaveLength(1);
    expect((await o.state()).highlight).toEqual(top);
    return o;
  }

  it.each([
    ['fails', { ok: false, reason: 'timeout' }],
    ['answers', { ok: true, elements: [] }],
  ])('the request in flight %s: the resting pointer gets its own window\'s element at once', async (_, answer) => {
    const o = await hoverBelowThenRestOnTop();
    await o.page.evaluate((a) => window.__heldTree(a), answer);
    await until(o, (b) => JSON.stringify(window.__e2eState.highlight) === JSON.stringify(b), topButton);
    const calls = await treeCalls(o);
    expect(calls).toHaveLength(2);
    const { x, y } = calls[1].args.point;
    expect(x >= top.x && x < top.x + top.width && y >= top.y && y < top.y + top.height).toBe(true);
  });

  it('a pointer that left the stage meanwhile asks for nothing more', async () => {
    const o = await hoverBelowThenRestOnTop();
    await o.page.mouse.move(-10, -10);
    await o.page.evaluate(() => document.getElementById('stage').dispatchEvent(new MouseEvent('mouseleave')));
    await o.page.evaluate(() => window.__heldTree({ ok: false, reason: 'timeout' }));
    await o.page.waitForTimeout(400);
    expect(await treeCalls(o)).toHaveLength(1);
  });
});

describe('the window under the pointer as the snip began', () => {
  const button = { x: 160, y: 130, width: 80, height: 40 };

  it('is asked about before the pointer moves; its first hover waits for nothing', async () => {
    const cursor = centre(button);
    overlay = await openOverlay({
      scale: 1,
      frozen: { cursor },
      fixtures: { snip_list_automation_elements: { ok: true, elements: [{ rect: button, controlType: 'ControlType.Button' }] } },
    });
    const o = overlay;
    await o.ready();
    const [asked] = await treeCalls(o);
    expect(asked.args.point).toEqual(cursor);
    await until(o, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'snip_debug_event' && c.args.name === 'perf'
      && c.args.detail['dump-ms']).length > 0);
    await o.page.mouse.move(cursor.x, cursor.y);
    await o.settle();
    expect((await o.state()).highlight).toEqual(button);
    expect(await treeCalls(o)).toHaveLength(1);
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_debug_event' && c.args.name === 'perf'
      && c.args.detail['hover-ms']));
    const waits = (await o.events('perf')).map((d) => d['hover-ms']).filter(Boolean);
    expect(waits).toEqual([{ n: 1, total: 0, max: 0 }]);
  });

  it('a hover that finds no answer yet is timed until the answer', async () => {
    overlay = await openOverlay({ scale: 1 });
    const o = overlay;
    await o.ready();
    await o.page.evaluate(() => {
      window.__heldTree = null;
      window.__fakeBridge.setHandler('snip_list_automation_elements', () => new Promise((resolve) => {
        window.__heldTree = resolve;
      }));
    });
    const p = centre(button);
    await o.page.mouse.move(p.x, p.y);
    await until(o, () => window.__heldTree !== null);
    await o.page.waitForTimeout(300);
    await o.page.evaluate((b) => window.__heldTree({ ok: true, elements: [{ rect: b, controlType: 'ControlType.Button' }] }),
      button);
    await until(o, (b) => JSON.stringify(window.__e2eState.highlight) === JSON.stringify(b), button);
    await until(o, () => window.__fakeBridge.calls.some((c) => c.cmd === 'snip_debug_event' && c.args.name === 'perf'
      && c.args.detail['hover-ms']));
    const [wait] = (await o.events('perf')).map((d) => d['hover-ms']).filter(Boolean);
    expect(wait.n).toBe(1);
    expect(wait.max).toBeGreaterThanOrEqual(300);
  });
});
